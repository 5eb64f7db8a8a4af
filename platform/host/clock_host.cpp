// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/clock_host.h"

#include <time.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/host/input_wait.h"
#include "platform/machine.h"

namespace platform::host {

namespace {

// How long one released time slice waits when no input comes (input ends it at once).
constexpr int kTimeSliceMs = 20;
constexpr long long kDelayStepNs = 10000000;  // 10 ms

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
    const timespec now = Shown();
    const tm& local = LocalTime(now.tv_sec);
    DosDateTime t;
    t.year = static_cast<uint16_t>(local.tm_year + 1900);
    t.month = static_cast<uint8_t>(local.tm_mon + 1);
    t.day = static_cast<uint8_t>(local.tm_mday);
    t.hours = static_cast<uint8_t>(local.tm_hour);
    t.minutes = static_cast<uint8_t>(local.tm_min);
    t.seconds = static_cast<uint8_t>(local.tm_sec);
    t.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
    return t;
  }

  // Asked before every byte the door sends: one clock read, the broken-down time computed
  // again only when the second has changed.
  uint32_t SecondsOfDay() override {
    const tm& local = LocalTime(Shown().tv_sec);
    return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  }

  // A FOSSIL sends in the background while the program waits, so the caller sees what was
  // printed before the delay at once: the serial streams are flushed in short steps.
  void Delay(uint32_t milliseconds) override {
    if (Console* console = TheMachine().console) console->Present();
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
      WaitForInput(0);  // each source's ready step sends its pending output
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long long left_ns =
          (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
      if (left_ns <= 0) return;
      const long long step_ns = left_ns < kDelayStepNs ? left_ns : kDelayStepNs;
      timespec step{static_cast<time_t>(step_ns / 1000000000LL),
                    static_cast<long>(step_ns % 1000000000LL)};
      nanosleep(&step, nullptr);
    }
  }

  void ReleaseTimeSlice() override {
    if (Console* console = TheMachine().console) console->Present();
    WaitForInput(kTimeSliceMs);
  }

 private:
  // The host time as the door is shown it (test offset and speed applied).
  timespec Shown() const {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (offset_ != 0 || speed_ != 1) {
      double start = start_.tv_sec + start_.tv_nsec / 1e9;
      double real = now.tv_sec + now.tv_nsec / 1e9;
      double shown = start + (real - start) * speed_ + offset_;
      now.tv_sec = static_cast<time_t>(shown);
      now.tv_nsec = static_cast<long>((shown - static_cast<double>(now.tv_sec)) * 1e9);
    }
    return now;
  }

  const tm& LocalTime(time_t second) {
    if (second != cached_second_) {
      cached_second_ = second;
      localtime_r(&second, &cached_);
    }
    return cached_;
  }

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
