// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An emulated PC serial subsystem behind the UART bus: 8250/16550 UARTs at the standard
// bases and wherever the driver connects one, a master/second 8259 pair cascaded on line 2,
// the interrupt vectors and the interrupt flag. Interrupts are delivered synchronously:
// whenever interrupts are enabled and an unmasked line is requesting, the installed routine
// runs, checked after every register access, every enable and every wait pass.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/host/uart_chip.h"
#include "platform/uart_bus.h"

namespace platform::host {

class EmulatedUartBus : public UartBus {
 public:
  // The line side of COM connector 1-4, asked for when a UART on it is first used.
  using LineProvider = std::function<UartLineSide*(uint8_t com_number)>;
  // Called on every wait pass before the UARTs are synchronised (the host services its
  // streams there).
  using WaitHook = std::function<void()>;

  explicit EmulatedUartBus(LineProvider provider, WaitHook wait_hook = nullptr);

  uint8_t In(uint16_t address) override;
  void Out(uint16_t address, uint8_t value) override;
  uint8_t ReadMask(bool second) override { return mask_[second]; }
  void WriteMask(bool second, uint8_t mask) override;
  void EndOfInterrupt(bool second) override;
  InterruptRoutine GetVector(uint8_t vector) override { return vectors_[vector]; }
  void SetVector(uint8_t vector, InterruptRoutine routine) override { vectors_[vector] = routine; }
  void DisableInterrupts() override { interrupts_enabled_ = false; }
  void EnableInterrupts() override;
  void WaitPass() override;
  void Connect(uint16_t base, uint8_t com_number, uint8_t irq) override;

  bool InterruptsEnabled() const { return interrupts_enabled_; }
  uint8_t InService(bool second) const { return in_service_[second]; }

 private:
  struct Slot {
    Slot(uint16_t base, UartLineSide* line, uint8_t line_irq) : chip(base, line), irq(line_irq) {}
    UartChip chip;
    uint8_t irq;
    bool requesting = false;
  };

  // The UART answering at address, null when none does; it becomes the current one. The
  // driver works one port at a time, so the current one is tried first.
  Slot* SlotAt(uint16_t address) {
    if (current_ && static_cast<uint16_t>(address - current_->chip.base()) < 8) return current_;
    return FindSlot(address);
  }
  Slot* FindSlot(uint16_t address);
  Slot* SlotFor(uint16_t base, uint8_t com_number, uint8_t irq);
  // Every access may change what the UART requests; the bus keeps the requesting lines as
  // a mask so that the check after each access is a load and a branch.
  void NoteRequest(Slot& slot) {
    const bool now = slot.chip.InterruptRequest();
    if (now != slot.requesting) Requesting(slot, now);
  }
  void Requesting(Slot& slot, bool now);
  void CheckInterrupts() {
    if (interrupts_enabled_ && requests_) Deliver();
  }
  void Deliver();

  LineProvider provider_;
  WaitHook wait_hook_;
  std::vector<std::unique_ptr<Slot>> slots_;
  Slot* current_ = nullptr;  // the UART accessed last
  uint16_t requests_ = 0;    // bit n: a UART on line n requests
  InterruptRoutine vectors_[256] = {};
  uint8_t mask_[2] = {0xFF, 0xFF};
  uint8_t in_service_[2] = {0, 0};
  bool interrupts_enabled_ = true;
  bool delivering_ = false;
};

}  // namespace platform::host
