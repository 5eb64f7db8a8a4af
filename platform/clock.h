// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DOS clock (local time), a millisecond delay and the release of a time slice.
#include <cstdint>

namespace platform {

struct DosDateTime {
  uint16_t year = 1980;
  uint8_t month = 1;  // 1-12
  uint8_t day = 1;    // 1-31
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // DOS functions 2Ah and 2Ch together.
  virtual DosDateTime Now() = 0;
  // hours * 3600 + minutes * 60 + seconds of Now().
  virtual uint32_t SecondsOfDay() {
    const DosDateTime t = Now();
    return t.hours * 3600u + t.minutes * 60u + t.seconds;
  }
  // Now() as milliseconds since midnight, to the hundredth: for waits shorter than a second.
  virtual uint32_t MillisecondsOfDay() {
    const DosDateTime t = Now();
    return ((t.hours * 60u + t.minutes) * 60u + t.seconds) * 1000u + t.hundredths * 10u;
  }
  virtual void Delay(uint32_t milliseconds) = 0;
  // Gives the rest of the time slice away, so that a waiting door uses next to no processor
  // time: returns when input arrives on a stream the door watches (the caller's, the local
  // keyboard), a line hangs up or takes more of the door's output, or when a value the door
  // has read from this clock since its last slice has changed: the second of Now and
  // SecondsOfDay, the hundredth of MillisecondsOfDay. When one has changed already, at once.
  // Every watchdog works from such values, so each runs on time without polling.
  virtual void ReleaseTimeSlice() = 0;
};

}  // namespace platform
