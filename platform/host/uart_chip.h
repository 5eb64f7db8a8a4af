// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One 8250/16550-compatible UART as registers: what the driver reads and writes at base+0..7.
// Its line side (the wire to the modem) is whatever implements UartLineSide.
#include <cstdint>

#include "platform/fossil.h"
#include "platform/uart_bus.h"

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

  // A line that keeps its state in memory publishes it, so that the status reads around
  // every byte are answered without asking it: `port` is its state word (data waiting,
  // drained), its transmit buffer and the count of answers left before it must look at the
  // host again (ModemLines then looks); `signals` its kLine* bits. Both are kept up to date
  // by everything that changes them. Null when only the functions answer.
  FossilFastPort* PublishedPort() const { return published_port_; }
  const uint8_t* PublishedSignals() const { return published_signals_; }

 protected:
  void Publish(FossilFastPort* port, const uint8_t* signals) {
    published_port_ = port;
    published_signals_ = signals;
  }

 private:
  FossilFastPort* published_port_ = nullptr;
  const uint8_t* published_signals_ = nullptr;
};

class UartChip final {
 public:
  UartChip(uint16_t base, UartLineSide* line)
      : base_(base),
        line_(line),
        port_(line->PublishedPort()),
        signals_(line->PublishedSignals()) {}

  uint16_t base() const { return base_; }
  uint8_t Read(uint8_t offset) {
    switch (offset & 7) {
      case 0:
        return ReadData();
      case 1:
        return (lcr_ & kLcrDlab) ? dlm_ : ier_;
      case 2:
        return ReadIdentification();
      case 3:
        return lcr_;
      case 4:
        return mcr_;
      case 5:
        return ReadLineStatus();
      case 6:
        return ReadModemStatus();
      default:
        return scr_;
    }
  }
  void Write(uint8_t offset, uint8_t value) {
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
        Evaluate();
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
        Evaluate();
        return;
      case 2:
        fifo_ = value & 0x01;
        return;  // FIFO control (16550)
      case 3:
        WriteLineControl(value);
        return;
      case 4:
        WriteModemControl(value);
        return;
      case 7:
        scr_ = value;
        return;
      default:
        return;  // LSR and MSR are read-only here
    }
  }
  // Exchanges bytes and signals with the line side.
  void Sync() {
    Look();
    Push();
    Pull();
    UpdateModemStatus();
    Evaluate();
  }
  // The interrupt output as the controller sees it: a pending cause, gated by OUT2.
  bool InterruptRequest() const { return request_; }
  // Publishes the registers whose read changes nothing now (base and routines aside).
  void Describe(DecodedUart& view) const {
    const bool dlab = lcr_ & kLcrDlab;
    view.plain = dlab ? 0x9B : 0x9A;  // IER (or divisor high), LCR, MCR, scratch; DLL
    view.value[0] = dll_;
    view.value[1] = dlab ? dlm_ : ier_;
    view.value[3] = lcr_;
    view.value[4] = mcr_;
    view.value[7] = scr_;
    view.counted = 0x60;
    view.looks = port_ ? &port_->quiet : nullptr;
    DescribeStatus(view);
  }
  // After an access that moves bytes or signals: the status registers and the identification.
  void DescribeStatus(DecodedUart& view) const {
    uint8_t plain = view.plain & static_cast<uint8_t>(~0x60);
    if (Steady()) {
      if (!line_errors_) {
        plain |= 0x20;
        view.value[5] = SteadyLineStatus();
      }
      if (msr_ == *signals_) {
        plain |= 0x40;
        view.value[6] = msr_;
      }
    }
    view.plain = plain;
    DescribeIdentification(view);
  }
  // After a write of the data register: the divisor's low byte, or what sending moved.
  void DescribeData(DecodedUart& view) const {
    if (lcr_ & kLcrDlab) {
      view.value[0] = dll_;
    } else {
      DescribeStatus(view);
    }
  }
  // After an access that changes no more than the enables and the identification.
  void DescribeEnable(DecodedUart& view) const {
    view.value[1] = (lcr_ & kLcrDlab) ? dlm_ : ier_;
    DescribeIdentification(view);
  }
  void DescribeIdentification(DecodedUart& view) const {
    // Only the identification of a transmit interrupt changes something when read.
    if (cause_ == 0x02) {
      view.plain &= static_cast<uint8_t>(~0x04);
    } else {
      view.plain |= 0x04;
      view.value[2] = static_cast<uint8_t>(cause_ | (fifo_ ? 0xC0 : 0x00));
    }
  }

 private:
  static constexpr uint8_t kNoInterrupt = 0x01;
  static constexpr uint8_t kMcrOut2 = 0x08;
  static constexpr uint8_t kMcrLoop = 0x10;
  static constexpr uint8_t kLsrDataReady = 0x01;
  static constexpr uint8_t kLsrOverrun = 0x02;
  static constexpr uint8_t kLsrHoldingEmpty = 0x20;
  static constexpr uint8_t kLsrShifterEmpty = 0x40;
  static constexpr uint8_t kIerTransmit = 0x02;
  static constexpr uint8_t kLcrDlab = 0x80;

  // Priorities: line status, received data, holding register empty, modem status.
  uint8_t Cause() const {
    if ((ier_ & 0x04) && line_errors_) return 0x06;
    if ((ier_ & 0x01) && data_ready_) return 0x04;
    if ((ier_ & 0x02) && transmit_irq_) return 0x02;
    if ((ier_ & 0x08) && (msr_ & 0x0F)) return 0x00;
    return kNoInterrupt;
  }
  // After every change of a cause, an enable bit or OUT2.
  void Evaluate() {
    cause_ = Cause();
    request_ = (mcr_ & kMcrOut2) && cause_ != kNoInterrupt;
  }
  bool Loopback() const { return mcr_ & kMcrLoop; }

  // A published line looks at the host only when its own count says so.
  void Look() {
    if (!port_) return;
    if (port_->quiet) {
      --port_->quiet;
    } else {
      line_->ModemLines();
    }
  }
  uint8_t LineSignals() { return signals_ ? *signals_ : line_->ModemLines() & 0xF0; }
  bool LineDrained() { return port_ ? (port_->status & kFossilDrained) : line_->Drained(); }
  bool LineReceive() {
    if (port_ && !(port_->status & kFossilDataWaiting)) return false;
    return line_->Receive(rbr_);
  }
  bool LineTransmit() { return (port_ && port_->Put(thr_)) || line_->Transmit(thr_); }

  void Push() {
    if (!holding_full_) return;
    if (Loopback()) {
      if (data_ready_) line_errors_ |= kLsrOverrun;
      rbr_ = thr_;
      data_ready_ = true;
    } else if (!LineTransmit()) {
      return;
    }
    holding_full_ = false;
    transmit_irq_ = true;
  }
  void Pull() {
    if (data_ready_ || Loopback()) return;
    data_ready_ = LineReceive();
  }
  void UpdateModemStatus() {
    const uint8_t signals = Loopback() ? LoopbackSignals() : LineSignals();
    const uint8_t old = msr_ & 0xF0;
    if (signals == old) return;
    const uint8_t changed = old ^ signals;
    uint8_t deltas = msr_ & 0x0F;
    if (changed & kLineCts) deltas |= 0x01;
    if (changed & kLineDsr) deltas |= 0x02;
    if ((old & kLineRi) && !(signals & kLineRi)) deltas |= 0x04;  // trailing edge of ring
    if (changed & kLineDcd) deltas |= 0x08;
    msr_ = signals | deltas;
  }
  // RTS -> CTS, DTR -> DSR, OUT1 -> RI, OUT2 -> DCD.
  uint8_t LoopbackSignals() const {
    return static_cast<uint8_t>(((mcr_ & 0x02) << 3) | ((mcr_ & 0x01) << 5) | ((mcr_ & 0x04) << 4) |
                                ((mcr_ & 0x08) << 4));
  }

  uint8_t ReadData() {
    if (lcr_ & kLcrDlab) return dll_;
    const uint8_t byte = rbr_;
    data_ready_ = false;
    Pull();
    Evaluate();
    return byte;
  }
  uint8_t ReadIdentification() {
    const uint8_t cause = cause_;
    // Reading the identification of a transmit interrupt acknowledges it.
    if (cause == 0x02) {
      transmit_irq_ = false;
      Evaluate();
    }
    return static_cast<uint8_t>(cause | (fifo_ ? 0xC0 : 0x00));
  }
  // Nothing to move between the registers and a published line, which needs no look at the
  // host now: the common case while the door sends, answered without changing anything.
  bool Steady() const {
    return port_ && port_->quiet && !holding_full_ && !Loopback() &&
           (data_ready_ || !(port_->status & kFossilDataWaiting));
  }
  uint8_t SteadyLineStatus() const {
    return static_cast<uint8_t>((data_ready_ ? kLsrDataReady : 0) | kLsrHoldingEmpty |
                                ((port_->status & kFossilDrained) ? kLsrShifterEmpty : 0));
  }
  uint8_t ReadLineStatus() {
    if (Steady() && !line_errors_) {
      --port_->quiet;
      return SteadyLineStatus();
    }
    Look();
    Push();
    Pull();
    uint8_t lsr = line_errors_;
    if (data_ready_) lsr |= kLsrDataReady;
    if (!holding_full_) {
      lsr |= kLsrHoldingEmpty;
      if (Loopback() || LineDrained()) lsr |= kLsrShifterEmpty;
    }
    line_errors_ = 0;
    Evaluate();
    return lsr;
  }
  uint8_t ReadModemStatus() {
    // Signals as they were and no change to report.
    if (Steady() && msr_ == *signals_) {
      --port_->quiet;
      return msr_;
    }
    // The door's carrier test reads this while it waits for keys: the line moves here too.
    Sync();
    const uint8_t msr = msr_;
    if (msr & 0x0F) {
      msr_ &= 0xF0;
      Evaluate();
    }
    return msr;
  }
  void WriteLineControl(uint8_t value);
  void WriteModemControl(uint8_t value);

  uint16_t base_;
  UartLineSide* line_;
  FossilFastPort* port_;
  const uint8_t* signals_;
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  uint8_t dll_ = 12, dlm_ = 0;
  bool data_ready_ = false, holding_full_ = false, transmit_irq_ = false, fifo_ = false;
  uint8_t cause_ = kNoInterrupt;  // Cause() as of the last change
  bool request_ = false;
  uint8_t line_errors_ = 0;  // LSR bits 1-4
  uint8_t msr_ = 0;          // signals in bits 7-4, deltas in bits 3-0
  uint32_t configured_speed_ = 0;
  uint8_t configured_lcr_ = 0xFF;
};

}  // namespace platform::host
