// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FOSSIL driver (interrupt 14h): the functions the port layer relies on, each with the
// registers it takes and the result it gives. Ports are numbered from 0 (COM1).
#include <algorithm>
#include <cstdint>
#include <cstring>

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

// What a driver that keeps a port's state in memory publishes of it, so that the two
// functions the door calls around every byte (03h, 0Bh) are answered inline while the line
// needs no attention of the driver; when `Quiet` says no, the caller uses the functions.
struct FossilFastPort {
  uint16_t status = 0;     // the 03h word (AL bit 3 aside), kept up to date by the driver
  uint16_t quiet = 0;      // inline 03h answers left before the driver looks at the line
  uint32_t out_len = 0;    // bytes in the transmit buffer
  uint32_t out_limit = 0;  // 0Bh stores inline while out_len is below this
  uint8_t* out = nullptr;  // the transmit buffer

  // An inline 03h answer is good now (only while there is room to send).
  bool Quiet() {
    if (quiet == 0 || !(status & kFossilRoom)) return false;
    --quiet;
    return true;
  }
  // 0Bh inline; false when the driver must take the byte.
  bool Put(uint8_t ch) {
    if (out_len >= out_limit) return false;
    out[out_len++] = ch;
    if (status & kFossilDrained) status &= static_cast<uint16_t>(~kFossilDrained);
    return true;
  }
  // 03h answering "room" and 0Bh accepting the byte, inline, as one step; false when either
  // needs the driver.
  bool QuietPut(uint8_t ch) {
    if (quiet == 0 || !(status & kFossilRoom) || out_len >= out_limit) return false;
    --quiet;
    return Put(ch);
  }
  // What `count` rounds of `answers` inline 03h answers and one inline 0Bh each would do, for
  // as many rounds as every one of those calls is sure to be answered inline; returns the
  // rounds done (bytes stored).
  uint32_t PutRun(const uint8_t* bytes, uint32_t count, uint16_t answers) {
    if (!(status & kFossilRoom) || out_len >= out_limit) return 0;
    const uint32_t n =
        std::min({count, static_cast<uint32_t>(quiet / answers), out_limit - out_len});
    if (n == 0) return 0;
    std::memcpy(out + out_len, bytes, n);
    out_len += n;
    quiet = static_cast<uint16_t>(quiet - n * answers);
    status &= static_cast<uint16_t>(~kFossilDrained);
    return n;
  }
};

class Fossil {
 public:
  virtual ~Fossil() = default;
  // The port's published state, or null when the driver keeps none.
  FossilFastPort* Fast(uint16_t port) const { return port < 4 ? fast_[port] : nullptr; }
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

 protected:
  FossilFastPort* fast_[4] = {};
};

}  // namespace platform
