// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line on a device the sysop names by its path that has no modem lines: a pty, or a terminal
// whose driver has no modem control. The driver's speed and handshake apply to it; the
// carrier is the peer, gone when its side closes.
#include "platform/host/fd_line.h"

namespace platform::host {

class PtyLine : public FdLine {
 public:
  // `fd` is the device opened by the line, which closes it.
  explicit PtyLine(int fd);

 protected:
  PtyLine(const LineEnds& ends, int terminal_fd) : FdLine(ends, terminal_fd) {}
  void ApplySettings(termios& mode, const LineSettings& settings) const override;
};

}  // namespace platform::host
