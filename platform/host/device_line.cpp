// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/device_line.h"

#include <sys/ioctl.h>

#include "platform/uart_registers.h"

namespace platform::host {

bool DeviceLine::AnswersModemControl(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

bool DeviceLine::ModemStatus(uint8_t& msr) const {
  int bits = 0;
  // On failure msr keeps the caller's value.
  if (ioctl(ReadFd(), TIOCMGET, &bits) != 0) return false;
  // Built from these four lines alone: carrier and CTS raised give kMsrDcd | kMsrCts, with the
  // other bits zero.
  msr = static_cast<uint8_t>(
      ((bits & TIOCM_CAR) ? uart::kMsrDcd : 0) | ((bits & TIOCM_CTS) ? uart::kMsrCts : 0) |
      ((bits & TIOCM_DSR) ? uart::kMsrDsr : 0) | ((bits & TIOCM_RNG) ? uart::kMsrRi : 0));
  return true;
}

void DeviceLine::SetDtr(bool raise) {
  int bit = TIOCM_DTR;
  // Both requests change only the bits in the mask, so RTS keeps its state.
  ioctl(ReadFd(), raise ? TIOCMBIS : TIOCMBIC, &bit);
}

}  // namespace platform::host
