// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One kind of host line under a serial stream: how bytes are read and written on it, how it
// tells of a hang-up, what modem lines and terminal settings it has. The stream above keeps
// the buffers, the carrier and the waits alike for every kind; a layer that speaks a protocol
// on the line (telnet) is a line wrapped around another.
#include <cstddef>
#include <cstdint>

#include "platform/caller_screen.h"

namespace platform::host {

// What a read without waiting found: `size` bytes, or none for now; `gone` when the other end
// has closed or failed.
struct LineRead {
  std::size_t size = 0;
  bool gone = false;
};

// What a write without waiting did: `taken` of the bytes offered are the line's from now on;
// `sent` when bytes went to the host (the kernel's queue is no longer known to be empty).
struct LineWrite {
  std::size_t taken = 0;
  bool sent = false;
  bool gone = false;
};

// The driver's settings for a line while it is in use.
struct LineSettings {
  uint32_t speed = 0;  // bits per second; 0 leaves the speed as found
  bool rts_cts = false;
  bool xon_xoff = false;
};

class Line {
 public:
  virtual ~Line() = default;

  virtual LineRead Read(uint8_t* into, std::size_t size) = 0;
  // Also sends on what the line holds of earlier writes (`size` may be 0 for that alone).
  virtual LineWrite Write(const uint8_t* bytes, std::size_t size) = 0;
  // The descriptors a wait watches for input and for room.
  virtual int ReadFd() const = 0;
  virtual int WriteFd() const = 0;
  // Nothing of ours left in the kernel's queue, where the host can tell.
  virtual bool KernelQueueEmpty() const = 0;

  // Bytes the line itself holds still to send (a protocol layer's queue), and their loss with
  // the line.
  virtual std::size_t HeldOut() const { return 0; }
  virtual void DropHeldOut() {}
  // Nothing more should be read until the peer takes what it is owed.
  virtual bool InputHeld() const { return false; }

  // The line in use with the driver's settings (raw mode on a terminal), and as found again.
  // False when its mode cannot be set.
  [[nodiscard]] virtual bool Configure(const LineSettings& settings) = 0;
  virtual void Restore() = 0;
  // The caller's window as the line knows it ({} when it does not).
  virtual ScreenSize WindowSize() const = 0;

  // Modem lines: DCD is the carrier and DTR can be dropped. Without them the carrier is the
  // peer, which a poll's hang-up tells.
  virtual bool HasModemLines() const { return false; }
  // The modem status as UART status bits; false when it cannot be read.
  virtual bool ModemStatus(uint8_t& msr) const {
    (void)msr;
    return false;
  }
  virtual void SetDtr(bool raise) { (void)raise; }
  // Dropping DTR on a line without modem lines: ends a connection of ours.
  virtual void HangUp() {}
  // The poll events that show the peer closing while a child reads the line (POLLHUP is
  // reported unasked).
  virtual short HangUpEvents() const { return 0; }

  // Every write sent at once while a relay serves a child (false: as the host set it).
  virtual void SendAtOnce(bool on) { (void)on; }
  // The line goes to a child program through a relay; false for the door's own standard
  // input/output as it is, which the child inherits.
  virtual bool NeedsRelay() const { return true; }
};

}  // namespace platform::host
