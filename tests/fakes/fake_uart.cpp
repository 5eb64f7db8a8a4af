// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_uart.h"

namespace fakes {

// Bytes pass between the emulated UARTs and four in-memory lines, which a test fills and reads
// directly. The bus overrides add an entry to accesses and leave the work to the emulation, so the
// order of driver steps can be checked afterwards through WrittenTo, Count or the list itself.
bool ScriptedLine::Receive(uint8_t& byte) {
  if (input.empty()) return false;
  byte = input.front();
  input.pop_front();
  return true;
}

bool ScriptedLine::Transmit(uint8_t byte) {
  // A refused byte is not kept in output, so it appears there only if it is sent again once
  // accepting is true.
  if (!accepting) return false;
  output.push_back(static_cast<char>(byte));
  return true;
}

// The mask keeps the index in range: COM1 to COM4 give 0 to 3, and 5 would give 0 again. The
// lambda only takes an address, as lines_ is constructed after the base class that receives it.
FakeUartBus::FakeUartBus()
    : EmulatedUartBus([this](uint8_t com_number) { return &lines_[(com_number - 1) & 3]; }) {}

std::vector<uint8_t> FakeUartBus::WrittenTo(uint16_t address) const {
  std::vector<uint8_t> values;
  for (const BusAccess& access : accesses) {
    if (access.kind == BusAccess::kOut && access.address == address) values.push_back(access.value);
  }
  return values;
}

size_t FakeUartBus::Count(BusAccess::Kind kind, uint16_t address) const {
  size_t count = 0;
  for (const BusAccess& access : accesses) {
    if (access.kind == kind && access.address == address) ++count;
  }
  return count;
}

uint8_t FakeUartBus::In(uint16_t address) {
  accesses.push_back({BusAccess::kIn, address, 0});
  uint8_t value = EmulatedUartBus::In(address);
  // The value is known only now. The last entry is still this one as long as the emulated read
  // records no access of its own.
  accesses.back().value = value;
  return value;
}

void FakeUartBus::Out(uint16_t address, uint8_t value) {
  accesses.push_back({BusAccess::kOut, address, value});
  EmulatedUartBus::Out(address, value);
}

uint8_t FakeUartBus::ReadMask(bool second) {
  uint8_t mask = EmulatedUartBus::ReadMask(second);
  // Here the entry follows the call because it needs the mask; second is stored as address 0 or 1.
  accesses.push_back({BusAccess::kReadMask, second, mask});
  return mask;
}

void FakeUartBus::WriteMask(bool second, uint8_t mask) {
  accesses.push_back({BusAccess::kWriteMask, second, mask});
  EmulatedUartBus::WriteMask(second, mask);
}

void FakeUartBus::EndOfInterrupt(bool second) {
  accesses.push_back({BusAccess::kEoi, second, 0});
  EmulatedUartBus::EndOfInterrupt(second);
}

platform::InterruptRoutine FakeUartBus::GetVector(uint8_t vector) {
  accesses.push_back({BusAccess::kGetVector, vector, 0});
  return EmulatedUartBus::GetVector(vector);
}

void FakeUartBus::SetVector(uint8_t vector, platform::InterruptRoutine routine) {
  // The entry keeps the vector number but not which routine was set.
  accesses.push_back({BusAccess::kSetVector, vector, 0});
  EmulatedUartBus::SetVector(vector, routine);
}

void FakeUartBus::DisableInterrupts() {
  accesses.push_back({BusAccess::kCli, 0, 0});
  EmulatedUartBus::DisableInterrupts();
}

void FakeUartBus::EnableInterrupts() {
  accesses.push_back({BusAccess::kSti, 0, 0});
  EmulatedUartBus::EnableInterrupts();
}

}  // namespace fakes
