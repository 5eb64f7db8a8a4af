// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/line_setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "platform/host/device_line.h"
#include "platform/host/fd_line.h"
#include "platform/host/pty_line.h"
#include "platform/host/socket_line.h"
#include "platform/host/telnet_line.h"

namespace platform::host {

namespace {

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A descriptor of our own on the same terminal or pipe, so that non-blocking mode does not
// leak to the BBS or to the programs the door starts, which share the inherited description.
// Never with more access than the handed descriptor has; never on anything else (a regular
// file opened anew would be written from its first byte, not where the BBS left it). -1 when
// the descriptor is to be used as it is.
int Reopen(int fd, int access) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
  const int handed = fcntl(fd, F_GETFL);
  if (handed < 0) return -1;
  const int mode = handed & O_ACCMODE;
  if (mode != O_RDWR && mode != access) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A handed descriptor that can be a caller's line: a socket, or a terminal (a serial device,
// a pty) open for reading and writing. A regular file, a pipe (one direction of a line only)
// or a device that is no line (/dev/null) is not.
bool IsLine(int fd) {
  if (IsSocket(fd)) return true;
  const int handed = fcntl(fd, F_GETFL);
  return handed >= 0 && (handed & O_ACCMODE) == O_RDWR && isatty(fd);
}

std::unique_ptr<Line> OpenStdio() {
  if (IsSocket(0) && IsSocket(1)) {
    return std::make_unique<SocketLine>(LineEnds{.read_fd = 0, .write_fd = 1, .door_stdio = true});
  }
  LineEnds ends{.door_stdio = true};
  ends.read_fd = Reopen(0, O_RDONLY);
  ends.own_read = ends.read_fd >= 0;
  if (!ends.own_read) ends.read_fd = 0;
  ends.write_fd = Reopen(1, O_WRONLY);
  ends.own_write = ends.write_fd >= 0;
  if (!ends.own_write) ends.write_fd = 1;
  return std::make_unique<FdLine>(ends, isatty(0) ? 0 : -1);
}

std::unique_ptr<Line> OpenHanded(std::string_view number) {
  int fd = -1;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
  if (error != std::errc() || end != number.data() + number.size() || fd < 0) return nullptr;
  if (fcntl(fd, F_GETFD) < 0 || !IsLine(fd)) return nullptr;
  if (IsSocket(fd)) return std::make_unique<SocketLine>(LineEnds{.read_fd = fd, .write_fd = fd});
  const int own = Reopen(fd, O_RDWR);
  LineEnds ends{.own_read = own >= 0};
  ends.read_fd = ends.write_fd = own >= 0 ? own : fd;
  // A serial device handed over open has its modem lines; a pty answers ENOTTY.
  if (DeviceLine::AnswersModemControl(ends.read_fd)) return std::make_unique<DeviceLine>(ends);
  return std::make_unique<FdLine>(ends, ends.read_fd);
}

std::unique_ptr<Line> OpenDevice(std::string_view path) {
  const int fd = open(std::string(path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (DeviceLine::AnswersModemControl(fd)) {
    return std::make_unique<DeviceLine>(LineEnds{.read_fd = fd, .write_fd = fd, .own_read = true});
  }
  return std::make_unique<PtyLine>(fd);
}

std::unique_ptr<Line> OpenPlainLine(std::string_view setting) {
  if (setting.empty() || setting == "stdio") return OpenStdio();
  if (setting.starts_with("fd:")) return OpenHanded(setting.substr(3));
  if (setting.starts_with("tcp:")) return SocketLine::Connect(setting.substr(4));
  return OpenDevice(setting);
}

}  // namespace

std::unique_ptr<Line> OpenLine(std::string_view setting) {
  const bool telnet = setting.starts_with("telnet:");
  std::unique_ptr<Line> line = OpenPlainLine(telnet ? setting.substr(7) : setting);
  if (telnet && line) return std::make_unique<TelnetLine>(std::move(line));
  return line;
}

}  // namespace platform::host
