// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/fd_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::host {

FdLine::FdLine(const LineEnds& ends, int terminal_fd) : ends_(ends), terminal_fd_(terminal_fd) {
  if (terminal_fd_ >= 0 && tcgetattr(terminal_fd_, &saved_mode_) != 0) terminal_fd_ = -1;
}

FdLine::~FdLine() {
  if (ends_.own_read) close(ends_.read_fd);
  if (ends_.own_write && ends_.write_fd != ends_.read_fd) close(ends_.write_fd);
}

ssize_t FdLine::ReadSome(uint8_t* into, std::size_t size) {
  return read(ends_.read_fd, into, size);
}

ssize_t FdLine::WriteSome(const uint8_t* bytes, std::size_t size) {
  return write(ends_.write_fd, bytes, size);
}

LineRead FdLine::Read(uint8_t* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ReadSome(into, size);
    if (n > 0) return {static_cast<std::size_t>(n), false};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    return {0, true};  // end of file, EIO from a pty whose other side closed, ECONNRESET
  }
}

LineWrite FdLine::Write(const uint8_t* bytes, std::size_t size) {
  LineWrite done;
  while (done.taken < size) {
    const ssize_t n = WriteSome(bytes + done.taken, size - done.taken);
    if (n > 0) {
      done.taken += static_cast<std::size_t>(n);
      done.sent = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    done.gone = true;  // EPIPE, ECONNRESET, EIO: the other end is gone
    break;
  }
  return done;
}

// True where the host cannot tell (a pipe).
bool FdLine::KernelQueueEmpty() const {
  int queued = 0;
  return ioctl(ends_.write_fd, TIOCOUTQ, &queued) != 0 || queued == 0;
}

bool FdLine::Configure(const LineSettings& settings) {
  if (terminal_fd_ < 0) return true;
  termios mode = saved_mode_;
  cfmakeraw(&mode);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  ApplySettings(mode, settings);
  configured_ = true;
  return tcsetattr(terminal_fd_, TCSANOW, &mode) == 0;
}

void FdLine::Restore() {
  // Nothing else could put the line back when this fails: it goes to the BBS as it is.
  if (configured_) (void)tcsetattr(terminal_fd_, TCSADRAIN, &saved_mode_);
  configured_ = false;
}

ScreenSize FdLine::WindowSize() const {
  winsize size{};
  if (terminal_fd_ >= 0 && ioctl(terminal_fd_, TIOCGWINSZ, &size) == 0)
    return {size.ws_col, size.ws_row};
  return {};
}

}  // namespace platform::host
