// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PC serial hardware as the UART driver sees it: byte I/O at port addresses (the
// 8250-family UART registers), the two 8259 interrupt controllers, the interrupt vectors and
// the CPU's interrupt flag.
#include <cstdint>

namespace platform {

using InterruptRoutine = void (*)();

// What a bus that keeps a UART's registers in memory publishes of the one used last: its
// base, the registers whose read would change nothing now with the value it would give, and
// one routine per register for every other access. A plain answer of a `counted` register
// uses up one of `*looks`, the answers its line gives before it must look at the host again;
// at none left the routine answers. A base above 0xFFFF publishes nothing.
struct DecodedUart {
  uint32_t base = 0x10000;
  uint8_t plain = 0;    // bit n: a read of register n answers value[n]
  uint8_t counted = 0;  // bit n: that answer uses up one look
  uint8_t value[8] = {};
  uint16_t* looks = nullptr;
  void* context = nullptr;
  uint8_t (*read[8])(void* context) = {};
  void (*write[8])(void* context, uint8_t value) = {};

  // The plain answer at offset, when there is one now.
  bool Plain(uint32_t offset, uint8_t& answer) {
    const uint8_t bit = static_cast<uint8_t>(1u << offset);
    if (!(plain & bit)) return false;
    if (counted & bit) {
      if (!*looks) return false;
      --*looks;
    }
    answer = value[offset];
    return true;
  }
};

class UartBus {
 public:
  virtual ~UartBus() = default;
  // Byte I/O at a port address. The registers of the UART used last are answered from what
  // the bus publishes of them, or through its routine for the register, straight from the
  // caller (each call site of the driver then always reaches the same register); anything
  // else asks the bus.
  uint8_t In(uint16_t address) {
    const uint32_t offset = address - decoded_.base;
    if (offset >= 8) return Read(address);
    uint8_t answer;
    if (decoded_.Plain(offset, answer)) return answer;
    return decoded_.read[offset](decoded_.context);
  }
  void Out(uint16_t address, uint8_t value) {
    const uint32_t offset = address - decoded_.base;
    if (offset < 8) return decoded_.write[offset](decoded_.context, value);
    Write(address, value);
  }
  // Mask registers of the master (port 21h) and second (port A1h) 8259; bit n masks line n.
  virtual uint8_t ReadMask(bool second) = 0;
  virtual void WriteMask(bool second, uint8_t mask) = 0;
  // Non-specific end-of-interrupt (20h) to the master's (20h) or second's (A0h) command port.
  virtual void EndOfInterrupt(bool second) = 0;
  virtual InterruptRoutine GetVector(uint8_t vector) = 0;
  virtual void SetVector(uint8_t vector, InterruptRoutine routine) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  // One pass of a foreground wait loop (interrupts enabled): on hardware the loop spins while
  // interrupts arrive; a machine that delivers them itself lets the line make progress here.
  virtual void WaitPass() = 0;
  // How the UART at base is wired: the COM connector (1-4) its line reaches and the
  // interrupt line (0-15) it drives. A real card is jumpered; the driver states at opening
  // what it was configured with. A UART at a standard base (3F8h, 2F8h, 3E8h, 2E8h) keeps
  // the connector of its address; one at any other base serves the port being opened.
  virtual void Connect(uint16_t base, uint8_t com_number, uint8_t irq) = 0;

 protected:
  // An access In and Out do not reach through the published routines.
  virtual uint8_t Read(uint16_t address) = 0;
  virtual void Write(uint16_t address, uint8_t value) = 0;

  DecodedUart decoded_;
};

}  // namespace platform
