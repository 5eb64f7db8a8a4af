// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/uart_chip.h"

namespace platform::host {

// Register writes whose effects reach past the chip: line control hands speed and format to the
// line side once the divisor latch is closed, and only when either changed; modem control passes
// on DTR and RTS, then refreshes modem status and the interrupt request.
void UartChip::WriteLineControl(uint8_t value) {
  lcr_ = value;
  if (lcr_ & uart::kLcrDlab) return;
  const uint16_t divisor = static_cast<uint16_t>(dll_ | (dlm_ << 8));
  const uint32_t speed = divisor ? uart::kDivisorBase / divisor : uart::kDivisorBase;
  const uint8_t format = lcr_ & uart::kLcrFormat;
  if (speed != configured_speed_ || format != configured_lcr_) {
    configured_speed_ = speed;
    configured_lcr_ = format;
    line_->SetFormat(speed, format);
  }
}

void UartChip::WriteModemControl(uint8_t value) {
  const uint8_t old = mcr_;
  mcr_ = value & uart::kMcrAll;
  line_->SetModemControl(mcr_ & (uart::kMcrDtr | uart::kMcrRts));
  // Switching loopback on or off drops an unread byte, which came from the other source.
  if ((old ^ mcr_) & uart::kMcrLoop) data_ready_ = false;
  UpdateModemStatus();
  Evaluate();
}

}  // namespace platform::host
