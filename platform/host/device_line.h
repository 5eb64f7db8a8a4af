// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial device with modem lines, named by its path or handed over open: set up as a pty
// line is, and DCD is its carrier (a hang-up is DCD dropping; the device stays open), DTR
// follows the driver.
#include "platform/host/pty_line.h"

namespace platform::host {

class DeviceLine final : public PtyLine {
 public:
  // `ends` hold the device on one descriptor, which is also its terminal.
  explicit DeviceLine(const LineEnds& ends) : PtyLine(ends, ends.read_fd) {}
  // Whether the device on `fd` answers the modem-control requests (a pty answers ENOTTY).
  static bool AnswersModemControl(int fd);

  bool HasModemLines() const override { return true; }
  bool ModemStatus(uint8_t& msr) const override;
  void SetDtr(bool raise) override;
};

}  // namespace platform::host
