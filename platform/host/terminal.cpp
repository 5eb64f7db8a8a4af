// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::host {

namespace {
// Kept in plain statics so the signal handler can reach them.
termios saved_mode;
volatile sig_atomic_t saved_fd = -1;
volatile sig_atomic_t restore_out_fd = -1;
volatile sig_atomic_t raw = 0;

// Leave the alternate screen, plain colours, cursor shown.
constexpr char kLeave[] = "\033[0m\033[?25h\033[?1049l";
constexpr char kEnter[] = "\033[?1049h\033[0m\033[H\033[2J";

bool RawMode(int fd) {
  termios mode = saved_mode;
  cfmakeraw(&mode);
  // Keep output processing off too: the console sends exact cursor moves.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  raw = 1;
  return true;
}

void RestoreNow() {
  if (!raw) return;
  raw = 0;
  if (restore_out_fd >= 0) {
    ssize_t ignored = write(restore_out_fd, kLeave, sizeof kLeave - 1);
    (void)ignored;
  }
  // The last try, on the way out: nothing is left to report a failure to.
  if (saved_fd >= 0) (void)tcsetattr(saved_fd, TCSANOW, &saved_mode);
}

// SIGTERM, SIGINT and SIGHUP end the door in order (stop_request.h); the exit puts the
// terminal back.
constexpr int kSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[NSIG];

// Puts the terminal back, then lets the signal do what it did before (end the process, or
// a sanitizer's report); a signal that was ignored stays ignored.
void OnSignal(int sig) {
  if (previous[sig].sa_handler == SIG_IGN) return;  // ignored before: nothing ends
  RestoreNow();
  sigaction(sig, &previous[sig], nullptr);
  raise(sig);
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreNow);
  for (int sig : kSignals) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &previous[sig]);
  }
}

}  // namespace

Terminal& Terminal::Instance() {
  static Terminal terminal;
  return terminal;
}

bool Terminal::Open(int in_fd, int out_fd) {
  if (!isatty(in_fd) || tcgetattr(in_fd, &saved_mode) != 0) return false;
  in_fd_ = in_fd;
  // Output through a descriptor of our own that never blocks: a terminal nobody reads must
  // not hold up the door (the shared description stays as the parent gave it).
  const std::string own = "/proc/self/fd/" + std::to_string(out_fd);
  const int writer = open(own.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  out_fd_ = writer >= 0 ? writer : out_fd;
  saved_fd = in_fd;
  restore_out_fd = out_fd_;
  InstallHandlers();
  // A terminal that will not go raw cannot give keys one by one: the console stays headless.
  if (!RawMode(in_fd)) {
    saved_fd = -1;
    restore_out_fd = -1;
    if (writer >= 0) close(writer);
    return false;
  }
  active_ = true;
  Write(kEnter);
  return active_;
}

void Terminal::Write(std::string_view bytes) {
  if (!active_ || behind_) return;
  while (!bytes.empty()) {
    ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      behind_ = true;  // the rest is dropped; the console draws anew once it is taken
      return;
    }
    if (n <= 0) {
      Lost();
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool Terminal::CaughtUp() {
  if (!behind_) return true;
  pollfd fd{out_fd_, POLLOUT, 0};
  if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLOUT)) return false;
  behind_ = false;
  return true;
}

void Terminal::Lost() {
  active_ = false;
  raw = 0;
}

void Terminal::Suspend() {
  if (!active_) return;
  // A terminal that fell behind gets the way back to its main screen once it takes output.
  (void)CaughtUp();
  Write(kLeave);
  // When the mode cannot be put back for the child, the exit path tries again.
  if (tcsetattr(in_fd_, TCSANOW, &saved_mode) == 0) raw = 0;
}

void Terminal::Resume() {
  if (!active_) return;
  // As after a hang-up of the console, the door goes on without its local screen.
  if (!RawMode(in_fd_)) {
    Lost();
    return;
  }
  (void)CaughtUp();
  Write(kEnter);
}

void Terminal::Restore() {
  RestoreNow();
}

}  // namespace platform::host
