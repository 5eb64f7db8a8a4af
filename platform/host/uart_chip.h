// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One 8250/16550-compatible UART as registers: what the driver reads and writes at base+0..7.
// Its line side (the wire to the modem) is whatever implements UartLineSide.
#include <cstdint>

namespace platform::host {

// Bits of the modem status register, as the line reports them.
inline constexpr uint8_t kLineCts = 0x10;
inline constexpr uint8_t kLineDsr = 0x20;
inline constexpr uint8_t kLineRi = 0x40;
inline constexpr uint8_t kLineDcd = 0x80;

class UartLineSide {
 public:
  virtual ~UartLineSide() = default;
  // The next byte from the line, when one has arrived.
  virtual bool Receive(uint8_t& byte) = 0;
  // Hands a byte to the line; false while the line cannot take it.
  virtual bool Transmit(uint8_t byte) = 0;
  // Nothing handed over is still waiting to leave.
  virtual bool Drained() = 0;
  // kLine* bits of the modem-status signals.
  virtual uint8_t ModemLines() = 0;
  // DTR (bit 0) and RTS (bit 1) of the modem control register, at every write of it.
  virtual void SetModemControl(uint8_t mcr) = 0;
  // Speed from the divisor and the line control register's format bits.
  virtual void SetFormat(uint32_t speed, uint8_t lcr) = 0;
};

class UartChip {
 public:
  UartChip(uint16_t base, UartLineSide* line) : base_(base), line_(line) {}

  uint16_t base() const { return base_; }
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);
  // Exchanges bytes and signals with the line side.
  void Sync();
  // The interrupt output as the controller sees it: a pending cause, gated by OUT2.
  bool InterruptRequest() const { return (mcr_ & kMcrOut2) && Cause() != kNoInterrupt; }

 private:
  static constexpr uint8_t kNoInterrupt = 0x01;
  static constexpr uint8_t kMcrOut2 = 0x08;
  static constexpr uint8_t kMcrLoop = 0x10;

  // Priorities: line status, received data, holding register empty, modem status.
  uint8_t Cause() const {
    if ((ier_ & 0x04) && line_errors_) return 0x06;
    if ((ier_ & 0x01) && data_ready_) return 0x04;
    if ((ier_ & 0x02) && transmit_irq_) return 0x02;
    if ((ier_ & 0x08) && (msr_ & 0x0F)) return 0x00;
    return kNoInterrupt;
  }
  void UpdateModemStatus();
  void Push();
  void Pull();
  bool Loopback() const { return mcr_ & kMcrLoop; }

  uint16_t base_;
  UartLineSide* line_;
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  uint8_t dll_ = 12, dlm_ = 0;
  bool data_ready_ = false, holding_full_ = false, transmit_irq_ = false, fifo_ = false;
  uint8_t line_errors_ = 0;  // LSR bits 1-4
  uint8_t msr_ = 0;          // signals in bits 7-4, deltas in bits 3-0
  uint32_t configured_speed_ = 0;
  uint8_t configured_lcr_ = 0xFF;
};

}  // namespace platform::host
