// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/uart_emulated_bus.h"

#include <bit>
#include <utility>

namespace platform::host {

namespace {

// Stands in for the port and interrupt side of PC serial cards. Port reads and writes go to one
// chip per base address, created by Connect or by the first access to a standard base. Each chip's
// request is merged into one bit per interrupt line, and Deliver passes those bits through the
// masks and in-service bits of two cascaded controllers to call the hooked routine. A routine has
// to signal the end of its interrupt, or its line and those of lower priority stay blocked.
struct StandardUart {
  uint16_t base;
  uint8_t com_number;
  uint8_t irq;
};
constexpr StandardUart kStandardUarts[] = {
    {0x3F8, 1, 4}, {0x2F8, 2, 3}, {0x3E8, 3, 4}, {0x2E8, 4, 3}};

const StandardUart* StandardAt(uint16_t base) {
  for (const StandardUart& uart : kStandardUarts) {
    if (uart.base == base) return &uart;
  }
  return nullptr;
}

// Fully nested priorities: the lowest requesting line wins unless a line of the same or a
// higher priority is still in service.
int Highest(uint8_t requests, uint8_t in_service) {
  const unsigned either = requests | in_service;
  if (!either) return -1;
  const int line = std::countr_zero(either);
  return (in_service >> line) & 1 ? -1 : line;
}

// Clears the lowest set bit, the highest priority in service: 0x18 becomes 0x10, and 0 stays 0.
void ClearHighest(uint8_t& in_service) {
  in_service &= static_cast<uint8_t>(in_service - 1);
}

}  // namespace

EmulatedUartBus::EmulatedUartBus(LineProvider provider, WaitHook wait_hook)
    : provider_(std::move(provider)), wait_hook_(std::move(wait_hook)) {}

// The COM number and line count only when the slot is created; an existing slot keeps its own, so
// Connect sets the line afterwards.
EmulatedUartBus::Slot* EmulatedUartBus::SlotFor(uint16_t base, uint8_t com_number, uint8_t irq) {
  for (const std::unique_ptr<Slot>& slot : slots_) {
    if (slot->chip.base() == base) return slot.get();
  }
  // On an AT, line 2 is the cascade: a card jumpered to 2 arrives on line 9.
  if (irq == 2) irq = 9;
  slots_.push_back(std::make_unique<Slot>(base, provider_(com_number), irq));
  return slots_.back().get();
}

void EmulatedUartBus::Requesting(Slot& slot, bool now) {
  slot.requesting = now;
  const uint16_t bit = static_cast<uint16_t>(1u << slot.irq);
  if (now) {
    requests_ |= bit;
    return;
  }
  // Two chips may share a line, as 0x3F8 and 0x3E8 share 4, so the bit falls only when the last
  // requester is gone.
  for (const std::unique_ptr<Slot>& other : slots_) {
    if (other->requesting && other->irq == slot.irq) return;  // the line stays requested
  }
  requests_ &= static_cast<uint16_t>(~bit);
}

EmulatedUartBus::Slot* EmulatedUartBus::FindSlot(uint16_t address) {
  Slot* found = nullptr;
  for (const std::unique_ptr<Slot>& slot : slots_) {
    // The unsigned cast makes one comparison enough: an address just below the base wraps to
    // 0xFFFF and fails.
    if (static_cast<uint16_t>(address - slot->chip.base()) < 8) {
      found = slot.get();
      break;
    }
  }
  if (!found) {
    const uint16_t base = address & ~7u;
    const StandardUart* standard = StandardAt(base);
    if (!standard) return nullptr;  // nothing answers there
    found = SlotFor(base, standard->com_number, standard->irq);
  }
  current_ = found;
  return found;
}

void EmulatedUartBus::Connect(uint16_t base, uint8_t com_number, uint8_t irq) {
  if (const StandardUart* standard = StandardAt(base)) com_number = standard->com_number;
  Slot& slot = *SlotFor(base, com_number, irq);
  const bool requesting = slot.requesting;
  // The request is withdrawn under the old line and raised again under the new one; otherwise the
  // old line's bit would stay set.
  if (requesting) Requesting(slot, false);
  slot.irq = irq == 2 ? 9 : irq & 0x0F;
  if (requesting) Requesting(slot, true);
}

uint8_t EmulatedUartBus::In(uint16_t address) {
  Slot* slot = SlotAt(address);
  if (!slot) {
    CheckInterrupts();
    return 0xFF;  // nothing answers there
  }
  const uint8_t value = slot->chip.Read(static_cast<uint8_t>(address - slot->chip.base()));
  NoteRequest(*slot);
  CheckInterrupts();
  return value;
}

void EmulatedUartBus::Out(uint16_t address, uint8_t value) {
  Slot* slot = SlotAt(address);
  if (!slot) {
    CheckInterrupts();
    return;
  }
  slot->chip.Write(static_cast<uint8_t>(address - slot->chip.base()), value);
  NoteRequest(*slot);
  CheckInterrupts();
}

void EmulatedUartBus::WriteMask(bool second, uint8_t mask) {
  mask_[second] = mask;
  if (interrupts_enabled_) Deliver();
}

void EmulatedUartBus::EndOfInterrupt(bool second) {
  ClearHighest(in_service_[second]);
  if (interrupts_enabled_) Deliver();
}

void EmulatedUartBus::EnableInterrupts() {
  interrupts_enabled_ = true;
  CheckInterrupts();
}

// Moves bytes and signals while the program touches no port. Delivery waits until every chip is
// synced, so priority is decided among all their requests.
void EmulatedUartBus::WaitPass() {
  if (wait_hook_) wait_hook_();
  for (const std::unique_ptr<Slot>& slot : slots_) {
    slot->chip.Sync();
    NoteRequest(*slot);
  }
  if (interrupts_enabled_) Deliver();
}

void EmulatedUartBus::Deliver() {
  // A routine that enables interrupts can get back here; the outer loop picks up whatever is
  // pending once it returns.
  if (delivering_) return;
  delivering_ = true;
  while (interrupts_enabled_) {
    const uint16_t requests = requests_;
    if (!requests) break;
    int second_line = Highest(static_cast<uint8_t>((requests >> 8) & ~mask_[1]), in_service_[1]);
    uint8_t master_requests = static_cast<uint8_t>(requests & 0xFB);
    if (second_line >= 0) master_requests |= 0x04;
    int line = Highest(master_requests & static_cast<uint8_t>(~mask_[0]), in_service_[0]);
    if (line < 0) break;
    in_service_[0] |= static_cast<uint8_t>(1u << line);
    uint8_t vector = static_cast<uint8_t>(0x08 + line);
    if (line == 2) {
      in_service_[1] |= static_cast<uint8_t>(1u << second_line);
      vector = static_cast<uint8_t>(0x70 + second_line);
    }
    InterruptRoutine routine = vectors_[vector];
    interrupts_enabled_ = false;
    if (routine) {
      routine();
    } else {
      // Nobody hooked the line: acknowledge it the way a default BIOS routine would.
      in_service_[0] &= static_cast<uint8_t>(~(1u << line));
      if (line == 2) in_service_[1] &= static_cast<uint8_t>(~(1u << second_line));
      // The request bit is still set, so another turn would choose the same line endlessly.
      interrupts_enabled_ = true;
      break;
    }
    interrupts_enabled_ = true;  // the return from interrupt restores the flag
  }
  delivering_ = false;
}

}  // namespace platform::host
