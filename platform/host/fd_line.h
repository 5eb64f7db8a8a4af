// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line on host descriptors read and written as files: the door's standard input/output or a
// descriptor the BBS handed over (a pipe pair, a terminal, a pty). A terminal is set raw while
// the line is in use and keeps the speed and handshake it was given. The other kinds of
// descriptor line build on this one.
#include <sys/types.h>
#include <termios.h>

#include "platform/host/line.h"

namespace platform::host {

// The descriptors of a line and which of them it opened itself (and closes).
struct LineEnds {
  int read_fd = -1;
  int write_fd = -1;
  bool own_read = false;
  bool own_write = false;
  // The door's own standard input/output, which a child program inherits as it is.
  bool door_stdio = false;
};

class FdLine : public Line {
 public:
  // `terminal_fd`: the descriptor whose terminal the line sets raw (-1: none); one whose mode
  // cannot be read is left alone.
  FdLine(const LineEnds& ends, int terminal_fd);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  LineRead Read(uint8_t* into, std::size_t size) override;
  LineWrite Write(const uint8_t* bytes, std::size_t size) override;
  int ReadFd() const override { return ends_.read_fd; }
  int WriteFd() const override { return ends_.write_fd; }
  bool KernelQueueEmpty() const override;
  [[nodiscard]] bool Configure(const LineSettings& settings) override;
  void Restore() override;
  // The size of the terminal the line is, read afresh each time (a resize is seen whether or
  // not the kernel signals the door, which it does only for its controlling terminal).
  ScreenSize WindowSize() const override;
  bool NeedsRelay() const override { return !ends_.door_stdio; }

 protected:
  // One system call each, without waiting.
  virtual ssize_t ReadSome(uint8_t* into, std::size_t size);
  virtual ssize_t WriteSome(const uint8_t* bytes, std::size_t size);
  // The driver's settings on top of raw mode; none on a line that keeps what it was given.
  virtual void ApplySettings(termios& mode, const LineSettings& settings) const {
    (void)mode;
    (void)settings;
  }

 private:
  LineEnds ends_;
  int terminal_fd_ = -1;
  termios saved_mode_{};
  bool configured_ = false;  // the terminal's mode is ours until Restore
};

}  // namespace platform::host
