// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyboard.h"

namespace platform {

// Runs a ring of key words: Peek polls the host before looking, and Read waits until Peek finds a
// key, then advances head_.
bool Keyboard::Peek(KeyWord& key) {
  Poll();
  if (head_ == tail_) return false;
  key = buffer_[head_];
  return true;
}

KeyWord Keyboard::Read() {
  KeyWord key;
  while (!Peek(key)) WaitForKey();
  head_ = (head_ + 1) % (kCapacity + 1);
  return key;
}

bool Keyboard::Store(KeyWord key) {
  // One of the 16 slots stays unused, so equal indexes mean only empty.
  int next = (tail_ + 1) % (kCapacity + 1);
  if (next == head_) return false;
  buffer_[tail_] = key;
  tail_ = next;
  return true;
}

}  // namespace platform
