// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/pty_line.h"

#include <unistd.h>

#include <cstdint>

namespace platform::host {

namespace {

// Fills in the speed and handshake bits of a terminal mode handed to it, for a line that reads and
// writes through one descriptor; a requested speed becomes the highest listed one not above it.
speed_t SpeedConstant(uint32_t speed) {
  struct Entry {
    uint32_t speed;
    speed_t constant;
  };
  static constexpr Entry kSpeeds[] = {{300, B300},       {600, B600},      {1200, B1200},
                                      {2400, B2400},     {4800, B4800},    {9600, B9600},
                                      {19200, B19200},   {38400, B38400},  {57600, B57600},
                                      {115200, B115200}, {230400, B230400}};
  speed_t best = B300;
  for (const Entry& entry : kSpeeds) {
    // The table ascends, so the last match wins: 56000 gives B38400, and anything under 300 keeps
    // B300.
    if (entry.speed <= speed) best = entry.constant;
  }
  return best;
}

}  // namespace

PtyLine::PtyLine(int fd)
    : FdLine({.read_fd = fd, .write_fd = fd, .own_read = true}, isatty(fd) ? fd : -1) {}

void PtyLine::ApplySettings(termios& mode, const LineSettings& settings) const {
  // Zero leaves the speed in mode alone; SpeedConstant(0) would force B300.
  if (settings.speed) cfsetspeed(&mode, SpeedConstant(settings.speed));
  mode.c_cflag |= CLOCAL | CREAD;  // carrier is watched through the modem lines, never by SIGHUP
  if (settings.rts_cts) {
    mode.c_cflag |= CRTSCTS;
  } else {
    mode.c_cflag &= ~CRTSCTS;
  }
  if (settings.xon_xoff) mode.c_iflag |= IXON | IXOFF;
}

}  // namespace platform::host
