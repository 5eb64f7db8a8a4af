// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line that tells the caller's screen size a test sets, and records the ports asked.
#include <cstdint>
#include <vector>

#include "platform/caller_screen.h"

namespace fakes {

class FakeCallerScreen : public platform::CallerScreen {
 public:
  platform::ScreenSize size;  // {0, 0}: the line tells nothing
  std::vector<uint16_t> asked;

  platform::ScreenSize Size(uint16_t port) override {
    asked.push_back(port);
    return size;
  }
};

}  // namespace fakes
