// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PC serial hardware as the UART driver sees it: byte I/O at port addresses (the
// 8250-family UART registers), the two 8259 interrupt controllers, the interrupt vectors and
// the CPU's interrupt flag.
#include <cstdint>

namespace platform {

using InterruptRoutine = void (*)();

class UartBus {
 public:
  virtual ~UartBus() = default;
  // Byte I/O at a port address.
  virtual uint8_t In(uint16_t address) = 0;
  virtual void Out(uint16_t address, uint8_t value) = 0;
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
};

}  // namespace platform
