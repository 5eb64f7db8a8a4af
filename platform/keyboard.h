// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The BIOS keyboard buffer: words of (character, scan code). An extended key (cursor keys,
// function keys, Alt+letter) has character 0 and its scan code. The buffer holds 15 words,
// as the BIOS one does; a host fills it from the sysop's terminal whenever it is looked at.
#include <cstdint>

namespace platform {

struct KeyWord {
  uint8_t character = 0;
  uint8_t scan = 0;
};

// Scan codes the door acts on.
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanAltH = 0x23;
inline constexpr uint8_t kScanAltC = 0x2E;
inline constexpr uint8_t kScanF1 = 0x3B;

class Keyboard {
 public:
  static constexpr int kCapacity = 15;

  virtual ~Keyboard() = default;

  // Function 01h: the next key without taking it; false when none waits.
  bool Peek(KeyWord& key);
  // Function 00h: takes the next key, waiting for one.
  KeyWord Read();
  // Function 05h: stores a key at the end of the buffer; false when it is full.
  bool Store(KeyWord key);

 protected:
  // Moves whatever the host has received into the buffer (through Store).
  virtual void Poll() {}
  // Waits for the host to receive something; called while Read has nothing.
  virtual void WaitForKey() {}

 private:
  KeyWord buffer_[kCapacity + 1];
  int head_ = 0;
  int tail_ = 0;
};

}  // namespace platform
