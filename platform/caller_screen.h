// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The size of the caller's screen as the line itself tells it: the window size a telnet
// peer reports (and reports again when it changes), or the window size of the
// pseudo-terminal the caller is on. A modem line tells nothing.
#include <cstdint>

namespace platform {

struct ScreenSize {
  uint16_t columns = 0;  // 0: the line does not tell
  uint16_t rows = 0;
  bool Known() const { return columns > 0 && rows > 0; }
  bool operator==(const ScreenSize&) const = default;
};

class CallerScreen {
 public:
  virtual ~CallerScreen() = default;
  // The size as last told on COM port `port` (0 = COM1); cheap enough to ask while waiting
  // for every key.
  virtual ScreenSize Size(uint16_t port) = 0;
};

}  // namespace platform
