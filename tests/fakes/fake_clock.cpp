// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_clock.h"

namespace {
// Keeps a simulated time of day in milliseconds since midnight, moved on by delays and released
// slices and split into clock fields on request; it wraps at this length while the date stays put.
constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
}

platform::DosDateTime FakeClock::Now() {
  platform::DosDateTime t = date;
  uint64_t ms = ms_of_day_;
  t.hours = static_cast<uint8_t>(ms / 3600000);
  t.minutes = static_cast<uint8_t>(ms / 60000 % 60);
  t.seconds = static_cast<uint8_t>(ms / 1000 % 60);
  // Milliseconds are cut, not rounded: 1239 ms gives second 1, hundredth 23.
  t.hundredths = static_cast<uint8_t>(ms % 1000 / 10);
  return t;
}

void FakeClock::Delay(uint32_t milliseconds) {
  delayed_ms += milliseconds;
  Advance(milliseconds);
}

void FakeClock::ReleaseTimeSlice() {
  ++slices;
  Advance(slice_ms);
  if (on_slice) on_slice();
}

void FakeClock::Set(int hours, int minutes, int seconds, int hundredths) {
  ms_of_day_ = ((hours * 60ull + minutes) * 60 + seconds) * 1000 + hundredths * 10;
}

void FakeClock::Advance(uint64_t milliseconds) {
  ms_of_day_ = (ms_of_day_ + milliseconds) % kDayMs;
}
