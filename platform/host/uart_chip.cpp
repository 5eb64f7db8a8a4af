// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/uart_chip.h"

namespace platform::host {

namespace {
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrHoldingEmpty = 0x20;
constexpr uint8_t kLsrShifterEmpty = 0x40;
constexpr uint8_t kIerTransmit = 0x02;
constexpr uint8_t kLcrDlab = 0x80;
}  // namespace

void UartChip::UpdateModemStatus() {
  uint8_t signals;
  if (Loopback()) {
    // RTS -> CTS, DTR -> DSR, OUT1 -> RI, OUT2 -> DCD.
    signals = static_cast<uint8_t>(((mcr_ & 0x02) << 3) | ((mcr_ & 0x01) << 5) |
                                   ((mcr_ & 0x04) << 4) | ((mcr_ & 0x08) << 4));
  } else {
    signals = line_->ModemLines() & 0xF0;
  }
  uint8_t old = msr_ & 0xF0;
  uint8_t changed = old ^ signals;
  uint8_t deltas = msr_ & 0x0F;
  if (changed & kLineCts) deltas |= 0x01;
  if (changed & kLineDsr) deltas |= 0x02;
  if ((old & kLineRi) && !(signals & kLineRi)) deltas |= 0x04;  // trailing edge of ring
  if (changed & kLineDcd) deltas |= 0x08;
  msr_ = signals | deltas;
}

void UartChip::Push() {
  if (!holding_full_) return;
  if (Loopback()) {
    if (data_ready_) line_errors_ |= kLsrOverrun;
    rbr_ = thr_;
    data_ready_ = true;
  } else if (!line_->Transmit(thr_)) {
    return;
  }
  holding_full_ = false;
  transmit_irq_ = true;
}

void UartChip::Pull() {
  if (data_ready_ || Loopback()) return;
  data_ready_ = line_->Receive(rbr_);
}

void UartChip::Sync() {
  Push();
  Pull();
  UpdateModemStatus();
}

uint8_t UartChip::Read(uint8_t offset) {
  switch (offset & 7) {
    case 0:
      if (lcr_ & kLcrDlab) return dll_;
      {
        uint8_t byte = rbr_;
        data_ready_ = false;
        Pull();
        return byte;
      }
    case 1:
      return (lcr_ & kLcrDlab) ? dlm_ : ier_;
    case 2: {
      uint8_t cause = Cause();
      // Reading the identification of a transmit interrupt acknowledges it.
      if (cause == 0x02) transmit_irq_ = false;
      return static_cast<uint8_t>(cause | (fifo_ ? 0xC0 : 0x00));
    }
    case 3:
      return lcr_;
    case 4:
      return mcr_;
    case 5: {
      Push();
      Pull();
      uint8_t lsr = line_errors_;
      if (data_ready_) lsr |= kLsrDataReady;
      if (!holding_full_) {
        lsr |= kLsrHoldingEmpty;
        if (Loopback() || line_->Drained()) lsr |= kLsrShifterEmpty;
      }
      line_errors_ = 0;
      return lsr;
    }
    case 6: {
      // The door's carrier test reads this while it waits for keys: the line moves here too.
      Sync();
      uint8_t msr = msr_;
      msr_ &= 0xF0;
      return msr;
    }
    default:
      return scr_;
  }
}

void UartChip::Write(uint8_t offset, uint8_t value) {
  switch (offset & 7) {
    case 0:
      if (lcr_ & kLcrDlab) {
        dll_ = value;
        return;
      }
      thr_ = value;
      holding_full_ = true;
      transmit_irq_ = false;
      Push();
      return;
    case 1:
      if (lcr_ & kLcrDlab) {
        dlm_ = value;
        return;
      }
      // Enabling the transmit interrupt while the holding register is empty raises it.
      if ((value & kIerTransmit) && !(ier_ & kIerTransmit) && !holding_full_) {
        transmit_irq_ = true;
      }
      ier_ = value & 0x0F;
      return;
    case 2:
      fifo_ = value & 0x01;
      return;  // FIFO control (16550)
    case 3:
      lcr_ = value;
      if (!(lcr_ & kLcrDlab)) {
        uint16_t divisor = static_cast<uint16_t>(dll_ | (dlm_ << 8));
        uint32_t speed = divisor ? 115200u / divisor : 115200u;
        uint8_t format = lcr_ & 0x7F;
        if (speed != configured_speed_ || format != configured_lcr_) {
          configured_speed_ = speed;
          configured_lcr_ = format;
          line_->SetFormat(speed, format);
        }
      }
      return;
    case 4: {
      uint8_t old = mcr_;
      mcr_ = value & 0x1F;
      line_->SetModemControl(mcr_ & 0x03);
      if ((old ^ mcr_) & kMcrLoop) data_ready_ = false;
      UpdateModemStatus();
      return;
    }
    case 7:
      scr_ = value;
      return;
    default:
      return;  // LSR and MSR are read-only here
  }
}

}  // namespace platform::host
