// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sysop's terminal that the local console is drawn on and the local keys come from:
// raw mode while the door runs, the terminal's own state back on every way out (normal
// exit, the door's own end, a fatal or terminating signal).
#include <string_view>

namespace platform::host {

class Terminal {
 public:
  static Terminal& Instance();

  // Takes the terminal on these descriptors: raw mode, the alternate screen. False when
  // in_fd is not a terminal.
  bool Open(int in_fd, int out_fd);
  bool active() const { return active_; }
  int input_fd() const { return in_fd_; }
  // Writes what the terminal takes now, never waiting; marks the terminal gone on an error.
  // When it takes no more, the rest is dropped and so is everything written until it is
  // caught up again.
  void Write(std::string_view bytes);
  // Output was dropped since the terminal last took everything.
  bool behind() const { return behind_; }
  // Whether a terminal that fell behind takes output again (then it is no longer behind,
  // and what it shows must be drawn anew). True when it never fell behind.
  bool CaughtUp();
  // The terminal stopped answering (hang-up, closed): nothing more is read or written.
  void Lost();

  // Gives the terminal back as it was found (cooked mode, main screen) and takes it again.
  void Suspend();
  void Resume();
  // Final restore; safe to call more than once and from a signal handler.
  static void Restore();

 private:
  bool active_ = false;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool behind_ = false;
};

}  // namespace platform::host
