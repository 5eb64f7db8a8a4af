// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A clock that moves only when told to: by the test, by a delay, or by a fixed step for
// every released time slice (so waits in the door end without real time passing).
#include <cstdint>
#include <functional>

#include "platform/clock.h"

class FakeClock : public platform::Clock {
 public:
  platform::DosDateTime Now() override;
  void Delay(uint32_t milliseconds) override;
  void ReleaseTimeSlice() override;

  // Time of day in milliseconds since midnight; the date stays as set.
  void Set(int hours, int minutes, int seconds, int hundredths = 0);
  void Advance(uint64_t milliseconds);
  uint64_t TimeOfDayMs() const { return ms_of_day_; }

  platform::DosDateTime date;  // year, month, day used by Now
  uint32_t slice_ms = 10;      // time that passes in each released slice
  int slices = 0;
  uint64_t delayed_ms = 0;
  std::function<void()> on_slice;  // run at each released slice, after the time moved

 private:
  uint64_t ms_of_day_ = 12 * 3600 * 1000;
};
