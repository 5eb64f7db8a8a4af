// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_keyboard.h"

// Keys reach the inherited buffer through Store, either at once or from Poll when their count
// comes up.
void FakeKeyboard::Type(std::string_view text) {
  for (char c : text) Store({static_cast<uint8_t>(c), 0});
}

void FakeKeyboard::TypeExtended(uint8_t scan) {
  Store({0, scan});
}

void FakeKeyboard::TypeLater(int polls_from_now, platform::KeyWord key) {
  scheduled_.push_back({polls + polls_from_now, key});
}

void FakeKeyboard::Clear() {
  platform::KeyWord key;
  scheduled_.clear();
  while (Peek(key)) Read();
  polls = 0;
}

void FakeKeyboard::Poll() {
  ++polls;
  // Only the front is tested, so a key due at poll 5 holds back one queued after it for poll 2.
  while (!scheduled_.empty() && scheduled_.front().at_poll <= polls) {
    Store(scheduled_.front().key);
    scheduled_.pop_front();
  }
}
