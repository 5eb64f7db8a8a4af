// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A keyboard buffer the test types into, at once or when the door has looked at it a given
// number of times (so a key can arrive in the middle of a wait).
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/keyboard.h"

class FakeKeyboard : public platform::Keyboard {
 public:
  void Type(std::string_view text);
  void TypeExtended(uint8_t scan);
  // The key arrives at the polls-th look at the keyboard from now.
  void TypeLater(int polls, platform::KeyWord key);
  void Clear();

  int polls = 0;  // looks at the keyboard so far

 protected:
  void Poll() override;

 private:
  struct Scheduled {
    int at_poll;
    platform::KeyWord key;
  };
  std::deque<Scheduled> scheduled_;
};
