// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/clock_host.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"
#include "platform/host/input_wait.h"
#include "platform/machine.h"

namespace platform::host {

namespace {

// How long one released time slice waits when no input comes (input ends it at once).
constexpr int kTimeSliceMs = 20;

double SettingOf(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  return end != text ? value : fallback;
}

class HostClockImpl final : public Clock {
 public:
  HostClockImpl()
      : offset_(SettingOf("TORBAN_TEST_CLOCK_OFFSET", 0)),
        speed_(SettingOf("TORBAN_TEST_CLOCK_SPEED", 1)) {
    clock_gettime(CLOCK_REALTIME, &start_);
  }

  DosDateTime Now() override {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (offset_ != 0 || speed_ != 1) {
      double start = start_.tv_sec + start_.tv_nsec / 1e9;
      double real = now.tv_sec + now.tv_nsec / 1e9;
      double shown = start + (real - start) * speed_ + offset_;
      now.tv_sec = static_cast<time_t>(shown);
      now.tv_nsec = static_cast<long>((shown - static_cast<double>(now.tv_sec)) * 1e9);
    }
    // Broken-down time is recomputed only when the second changes.
    if (now.tv_sec != cached_second_) {
      cached_second_ = now.tv_sec;
      localtime_r(&now.tv_sec, &cached_);
    }
    DosDateTime t;
    t.year = static_cast<uint16_t>(cached_.tm_year + 1900);
    t.month = static_cast<uint8_t>(cached_.tm_mon + 1);
    t.day = static_cast<uint8_t>(cached_.tm_mday);
    t.hours = static_cast<uint8_t>(cached_.tm_hour);
    t.minutes = static_cast<uint8_t>(cached_.tm_min);
    t.seconds = static_cast<uint8_t>(cached_.tm_sec);
    t.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
    return t;
  }

  void Delay(uint32_t milliseconds) override {
    if (Console* console = TheMachine().console) console->Present();
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }

  void ReleaseTimeSlice() override {
    if (Console* console = TheMachine().console) console->Present();
    WaitForInput(kTimeSliceMs);
  }

 private:
  double offset_;
  double speed_;
  timespec start_{};
  time_t cached_second_ = -1;
  tm cached_{};
};

}  // namespace

Clock& HostClock() {
  static HostClockImpl clock;
  return clock;
}

}  // namespace platform::host
