// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One 8250/16550-compatible UART as registers: what the driver reads and writes at base+0..7.
// Its line side (the wire to the modem) is whatever implements UartLineSide.
#include <cstdint>

#include "platform/uart_registers.h"

namespace platform::host {

class UartLineSide {
 public:
  virtual ~UartLineSide() = default;
  // The next byte from the line, when one has arrived.
  virtual bool Receive(uint8_t& byte) = 0;
  // Hands a byte to the line; false while the line cannot take it.
  virtual bool Transmit(uint8_t byte) = 0;
  // Nothing handed over is still waiting to leave.
  virtual bool Drained() = 0;
  // The modem-status signals, as uart::kMsrCts, kMsrDsr, kMsrRi and kMsrDcd bits.
  virtual uint8_t ModemLines() = 0;
  // DTR and RTS of the modem control register, at every write of it.
  virtual void SetModemControl(uint8_t mcr) = 0;
  // Speed from the divisor and the line control register's format bits.
  virtual void SetFormat(uint32_t speed, uint8_t lcr) = 0;
};

class UartChip final {
 public:
  UartChip(uint16_t base, UartLineSide* line) : base_(base), line_(line) {}

  uint16_t base() const { return base_; }
  uint8_t Read(uint8_t offset) {
    switch (offset & 7) {
      case uart::kData:
        return ReadData();
      case uart::kIer:
        return (lcr_ & uart::kLcrDlab) ? dlm_ : ier_;
      case uart::kIir:
        return ReadIdentification();
      case uart::kLcr:
        return lcr_;
      case uart::kMcr:
        return mcr_;
      case uart::kLsr:
        return ReadLineStatus();
      case uart::kMsr:
        return ReadModemStatus();
      default:
        return scr_;
    }
  }
  void Write(uint8_t offset, uint8_t value) {
    switch (offset & 7) {
      case uart::kData:
        if (lcr_ & uart::kLcrDlab) {
          dll_ = value;
          return;
        }
        thr_ = value;
        holding_full_ = true;
        transmit_irq_ = false;
        Push();
        Evaluate();
        return;
      case uart::kIer:
        if (lcr_ & uart::kLcrDlab) {
          dlm_ = value;
          return;
        }
        // Enabling the transmit interrupt while the holding register is empty raises it.
        if ((value & uart::kIerTransmit) && !(ier_ & uart::kIerTransmit) && !holding_full_) {
          transmit_irq_ = true;
        }
        ier_ = value & uart::kIerAll;
        Evaluate();
        return;
      case uart::kIir:
        fifo_ = value & uart::kFcrEnable;
        return;  // FIFO control (16550)
      case uart::kLcr:
        WriteLineControl(value);
        return;
      case uart::kMcr:
        WriteModemControl(value);
        return;
      case uart::kScratch:
        scr_ = value;
        return;
      default:
        return;  // LSR and MSR are read-only here
    }
  }
  // Exchanges bytes and signals with the line side.
  void Sync() {
    Push();
    Pull();
    UpdateModemStatus();
    Evaluate();
  }
  // The interrupt output as the controller sees it: a pending cause, gated by OUT2.
  bool InterruptRequest() const { return request_; }

 private:
  // Priorities: line status, received data, holding register empty, modem status.
  uint8_t Cause() const {
    if ((ier_ & uart::kIerLineStatus) && line_errors_) return uart::kIirLineStatus;
    if ((ier_ & uart::kIerReceive) && data_ready_) return uart::kIirReceive;
    if ((ier_ & uart::kIerTransmit) && transmit_irq_) return uart::kIirTransmit;
    if ((ier_ & uart::kIerModemStatus) && (msr_ & uart::kMsrDeltas)) return uart::kIirModemStatus;
    return uart::kIirNone;
  }
  // After every change of a cause, an enable bit or OUT2.
  void Evaluate() {
    cause_ = Cause();
    request_ = (mcr_ & uart::kMcrOut2) && cause_ != uart::kIirNone;
  }
  bool Loopback() const { return mcr_ & uart::kMcrLoop; }

  void Push() {
    if (!holding_full_) return;
    if (Loopback()) {
      if (data_ready_) line_errors_ |= uart::kLsrOverrun;
      rbr_ = thr_;
      data_ready_ = true;
    } else if (!line_->Transmit(thr_)) {
      return;
    }
    holding_full_ = false;
    transmit_irq_ = true;
  }
  void Pull() {
    if (data_ready_ || Loopback()) return;
    data_ready_ = line_->Receive(rbr_);
  }
  void UpdateModemStatus() {
    const uint8_t signals = Loopback()
                                ? LoopbackSignals()
                                : static_cast<uint8_t>(line_->ModemLines() & uart::kMsrSignals);
    const uint8_t old = msr_ & uart::kMsrSignals;
    if (signals == old) return;
    const uint8_t changed = old ^ signals;
    uint8_t deltas = msr_ & uart::kMsrDeltas;
    if (changed & uart::kMsrCts) deltas |= uart::kMsrDeltaCts;
    if (changed & uart::kMsrDsr) deltas |= uart::kMsrDeltaDsr;
    if ((old & uart::kMsrRi) && !(signals & uart::kMsrRi)) deltas |= uart::kMsrRingEnded;
    if (changed & uart::kMsrDcd) deltas |= uart::kMsrDeltaDcd;
    msr_ = signals | deltas;
  }
  // RTS -> CTS, DTR -> DSR, OUT1 -> RI, OUT2 -> DCD.
  uint8_t LoopbackSignals() const {
    return static_cast<uint8_t>(((mcr_ & uart::kMcrRts) ? uart::kMsrCts : 0) |
                                ((mcr_ & uart::kMcrDtr) ? uart::kMsrDsr : 0) |
                                ((mcr_ & uart::kMcrOut1) ? uart::kMsrRi : 0) |
                                ((mcr_ & uart::kMcrOut2) ? uart::kMsrDcd : 0));
  }

  uint8_t ReadData() {
    if (lcr_ & uart::kLcrDlab) return dll_;
    const uint8_t byte = rbr_;
    data_ready_ = false;
    Pull();
    Evaluate();
    return byte;
  }
  uint8_t ReadIdentification() {
    const uint8_t cause = cause_;
    // Reading the identification of a transmit interrupt acknowledges it.
    if (cause == uart::kIirTransmit) {
      transmit_irq_ = false;
      Evaluate();
    }
    return static_cast<uint8_t>(cause | (fifo_ ? uart::kIirFifos : 0x00));
  }
  uint8_t ReadLineStatus() {
    Push();
    Pull();
    uint8_t lsr = line_errors_;
    if (data_ready_) lsr |= uart::kLsrDataReady;
    if (!holding_full_) {
      lsr |= uart::kLsrHoldingEmpty;
      if (Loopback() || line_->Drained()) lsr |= uart::kLsrShifterEmpty;
    }
    line_errors_ = 0;
    Evaluate();
    return lsr;
  }
  uint8_t ReadModemStatus() {
    // The door's carrier test reads this while it waits for keys: the line moves here too.
    Sync();
    const uint8_t msr = msr_;
    if (msr & uart::kMsrDeltas) {
      msr_ &= uart::kMsrSignals;
      Evaluate();
    }
    return msr;
  }
  void WriteLineControl(uint8_t value);
  void WriteModemControl(uint8_t value);

  uint16_t base_;
  UartLineSide* line_;
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  uint8_t dll_ = 12, dlm_ = 0;
  bool data_ready_ = false, holding_full_ = false, transmit_irq_ = false, fifo_ = false;
  uint8_t cause_ = uart::kIirNone;  // Cause() as of the last change
  bool request_ = false;
  uint8_t line_errors_ = 0;  // LSR bits 1-4
  uint8_t msr_ = 0;          // signals in bits 7-4, deltas in bits 3-0
  uint32_t configured_speed_ = 0;
  uint8_t configured_lcr_ = 0xFF;
};

}  // namespace platform::host
