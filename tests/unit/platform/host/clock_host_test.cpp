// SPDX-License-Identifier: GPL-3.0-or-later
// The host clock's released time slice sleeps until a value the door read from the clock
// changes: not a fixed slice (many slices a second) and not a spin (no sleep at all).
#include "platform/host/clock_host.h"

#include <gtest/gtest.h>

namespace {

TEST(HostClockSlice, LastsUntilTheValueReadChanges) {
  platform::Clock& clock = platform::host::HostClock();
  struct Case {
    const char* name;
    uint32_t (platform::Clock::*read)();
  };
  const Case cases[] = {{"seconds", &platform::Clock::SecondsOfDay},
                        {"hundredths", &platform::Clock::MillisecondsOfDay}};
  for (const Case& c : cases) {
    const uint32_t start = (clock.*c.read)();
    int slices = 0;
    while ((clock.*c.read)() == start && slices < 1000) {
      clock.ReleaseTimeSlice();
      ++slices;
    }
    // One slice may end at once (the first read saw a new value), one sleeps to the change.
    EXPECT_LE(slices, 3) << c.name;
    EXPECT_GE(slices, 1) << c.name;
  }
}

// A pause counts the seconds it sees change: read, slice, compare. The slice after the read
// that saw the change must not sleep through the next second as well.
TEST(HostClockSlice, EndsAtOnceAfterAReadThatFoundANewValue) {
  platform::Clock& clock = platform::host::HostClock();
  const uint32_t noted = clock.SecondsOfDay();
  uint32_t now;
  do {
    now = clock.SecondsOfDay();
    clock.ReleaseTimeSlice();
  } while (now == noted);
  EXPECT_EQ(clock.SecondsOfDay(), (noted + 1) % 86400) << "one second seen to change, not two";
}

}  // namespace
