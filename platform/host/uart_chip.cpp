// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/uart_chip.h"

namespace platform::host {

void UartChip::WriteLineControl(uint8_t value) {
  lcr_ = value;
  if (lcr_ & kLcrDlab) return;
  const uint16_t divisor = static_cast<uint16_t>(dll_ | (dlm_ << 8));
  const uint32_t speed = divisor ? 115200u / divisor : 115200u;
  const uint8_t format = lcr_ & 0x7F;
  if (speed != configured_speed_ || format != configured_lcr_) {
    configured_speed_ = speed;
    configured_lcr_ = format;
    line_->SetFormat(speed, format);
  }
}

void UartChip::WriteModemControl(uint8_t value) {
  const uint8_t old = mcr_;
  mcr_ = value & 0x1F;
  line_->SetModemControl(mcr_ & 0x03);
  if ((old ^ mcr_) & kMcrLoop) data_ready_ = false;
  UpdateModemStatus();
  Evaluate();
}

}  // namespace platform::host
