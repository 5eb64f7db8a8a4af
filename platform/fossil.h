// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FOSSIL driver (interrupt 14h): the functions the port layer relies on, each with the
// registers it takes and the result it gives. Ports are numbered from 0 (COM1).
#include <cstdint>

namespace platform {

// Function 04h answers this in AX when the driver serves the port.
inline constexpr uint16_t kFossilSignature = 0x1954;

// Status word of function 03h (AH high byte, AL low byte).
inline constexpr uint16_t kFossilCarrier = 0x0080;      // carrier detect
inline constexpr uint16_t kFossilDataWaiting = 0x0100;  // received data waiting
inline constexpr uint16_t kFossilRoom = 0x2000;         // room in the transmit buffer
inline constexpr uint16_t kFossilDrained = 0x4000;      // transmit buffer and shifter empty

// Function 0Fh flow-control bits.
inline constexpr uint8_t kFossilXonXoffOut = 0x01;  // XON/XOFF on what we send
inline constexpr uint8_t kFossilCtsRts = 0x02;      // CTS/RTS hardware handshake
inline constexpr uint8_t kFossilXonXoffIn = 0x08;   // XON/XOFF on what we receive

class Fossil {
 public:
  virtual ~Fossil() = default;
  // 00h: speed (bits 7-5) and line format (parity 4-3, stop 2, data 1-0); returns the status.
  // Codes 40h and 80h each stand for two speeds (300 or 57,600, 1,200 or 115,200), which a
  // driver tells apart by its own configuration: `speed` is the one the caller means.
  virtual uint16_t SetLine(uint16_t port, uint8_t line, uint32_t speed) = 0;
  // 02h: the next received byte, waiting until one comes.
  virtual uint8_t ReceiveWait(uint16_t port) = 0;
  // 03h: the status word.
  virtual uint16_t Status(uint16_t port) = 0;
  // 04h without the break-flag request: AX, kFossilSignature when the port is served.
  virtual uint16_t Initialise(uint16_t port) = 0;
  // 05h: de-initialise; the line itself (DTR, connection) stays as it is.
  virtual void Deinitialise(uint16_t port) = 0;
  // 06h: AL = 1 raises DTR, 0 drops it.
  virtual void SetDtr(uint16_t port, bool raise) = 0;
  // 0Bh: transmit without waiting; AX 1 when the byte was accepted, 0 when there was no room.
  virtual uint16_t TransmitNoWait(uint16_t port, uint8_t ch) = 0;
  // 0Fh: flow control, kFossil* flow bits.
  virtual void FlowControl(uint16_t port, uint8_t flow) = 0;
};

}  // namespace platform
