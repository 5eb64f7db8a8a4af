// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/clock_host.h"

#include <time.h>

#include <cstdint>
#include <cstdlib>

#include "platform/console.h"
#include "platform/host/input_wait.h"
#include "platform/machine.h"

namespace platform::host {

namespace {

constexpr long long kDelayStepNs = 10000000;  // 10 ms
constexpr int64_t kSecondNs = 1000000000;
constexpr int64_t kHundredthNs = 10000000;
// A slice sleeps a fiftieth of the value's step past the change it waits for (20 ms past a
// new second): the door's next read surely sees the change, and what the door showed just
// before it stays on the sysop's screen for a moment even when a pause ends at once.
constexpr int64_t kWakeMarginParts = 50;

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
    NoteRead(now, kSecondNs);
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
    const timespec now = Shown();
    NoteRead(now, kSecondNs);
    const tm& local = LocalTime(now.tv_sec);
    return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  }

  uint32_t MillisecondsOfDay() override {
    const timespec now = Shown();
    NoteRead(now, kHundredthNs);
    const tm& local = LocalTime(now.tv_sec);
    const uint32_t seconds =
        static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    return seconds * 1000u + static_cast<uint32_t>(now.tv_nsec / kHundredthNs) * 10u;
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
      WaitForInput(0);  // each source's preparation sends its pending output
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

  // Sleeps until a watched stream has news or the earliest value read since the last slice
  // changes. Between the reads of one pass of the door the earliest change counts; the first
  // read after a slice starts the next set, so slices without reads in between keep waiting
  // for the same change (and return at once once it has come). A slice after a read that
  // found a new value returns at once.
  void ReleaseTimeSlice() override {
    if (Console* console = TheMachine().console) console->Present();
    const timespec now = Shown();
    if (!have_wake_) NoteRead(now, kSecondNs);
    fresh_set_ = true;
    const int64_t shown = NanosecondsOf(now);
    if (new_value_ || wake_shown_ns_ <= shown) {
      new_value_ = false;
      return;
    }
    // A stopped test clock changes nothing: only the streams end the wait.
    const int64_t timeout =
        speed_ > 0 ? static_cast<int64_t>((wake_shown_ns_ - shown) / speed_) : -1;
    WaitForInput(timeout);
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

  static int64_t NanosecondsOf(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * kSecondNs + t.tv_nsec;
  }

  // The door read the clock at `now` to `resolution`: that value changes at the next multiple.
  // A read that finds a new value is news the door acts on after its next slice (a pause
  // counts the seconds it saw change): that slice returns at once.
  void NoteRead(const timespec& now, int64_t resolution) {
    const int64_t value = NanosecondsOf(now) / resolution;
    int64_t& last = resolution == kSecondNs ? last_second_ : last_hundredth_;
    if (value != last) {
      last = value;
      new_value_ = true;
    }
    const int64_t change = (value + 1) * resolution + resolution / kWakeMarginParts;
    if (fresh_set_ || !have_wake_ || change < wake_shown_ns_) wake_shown_ns_ = change;
    fresh_set_ = false;
    have_wake_ = true;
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
  // When the earliest value read in the door's current pass changes (shown time, in ns).
  int64_t wake_shown_ns_ = 0;
  bool have_wake_ = false;
  bool fresh_set_ = false;  // a slice has passed: the next read starts a new set
  bool new_value_ = false;  // a read since the last slice found a value it had not shown
  int64_t last_second_ = -1, last_hundredth_ = -1;  // the values shown last
};

}  // namespace

Clock& HostClock() {
  static HostClockImpl clock;
  return clock;
}

}  // namespace platform::host
