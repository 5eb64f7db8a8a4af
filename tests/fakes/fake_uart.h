// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial hardware for driver tests: the emulated UARTs and 8259 pair with scripted lines
// on COM1-COM4 instead of host streams, and a record of every access the driver makes.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/uart_emulated_bus.h"

namespace fakes {

// A line whose far end is the test: bytes to deliver, bytes sent, the modem signals.
class ScriptedLine : public platform::host::UartLineSide {
 public:
  std::deque<uint8_t> input;
  std::string output;
  uint8_t signals = platform::uart::kMsrDcd | platform::uart::kMsrCts | platform::uart::kMsrDsr;
  bool accepting = true;  // false: the line takes nothing (a full host buffer)
  uint8_t modem_control = 0;
  uint32_t speed = 0;
  uint8_t format = 0;

  bool Receive(uint8_t& byte) override;
  bool Transmit(uint8_t byte) override;
  bool Drained() override { return true; }
  uint8_t ModemLines() override { return signals; }
  void SetModemControl(uint8_t mcr) override { modem_control = mcr; }
  void SetFormat(uint32_t line_speed, uint8_t lcr) override {
    speed = line_speed;
    format = lcr;
  }
};

struct BusAccess {
  enum Kind { kIn, kOut, kReadMask, kWriteMask, kEoi, kGetVector, kSetVector, kCli, kSti };
  Kind kind;
  uint16_t address;  // port address, vector number, or 1 for the second controller
  uint8_t value;
};

class FakeUartBus : public platform::host::EmulatedUartBus {
 public:
  FakeUartBus();
  ScriptedLine& Line(int com_number) { return lines_[com_number - 1]; }

  std::vector<BusAccess> accesses;
  // Values written to one port address, in order.
  std::vector<uint8_t> WrittenTo(uint16_t address) const;
  size_t Count(BusAccess::Kind kind, uint16_t address) const;

  uint8_t In(uint16_t address) override;
  void Out(uint16_t address, uint8_t value) override;
  uint8_t ReadMask(bool second) override;
  void WriteMask(bool second, uint8_t mask) override;
  void EndOfInterrupt(bool second) override;
  platform::InterruptRoutine GetVector(uint8_t vector) override;
  void SetVector(uint8_t vector, platform::InterruptRoutine routine) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;

 private:
  ScriptedLine lines_[4];
};

}  // namespace fakes
