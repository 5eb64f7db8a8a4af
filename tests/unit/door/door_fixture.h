// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A door with fake console, keyboard, clock and process, set to its start-up defaults in a
// local session. An end of the door surfaces as ProcessExit.
#include <gtest/gtest.h>

#include <string>

#include "comm/port.h"
#include "door/session.h"
#include "platform/machine.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fake_system.h"

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Machine& m = platform::TheMachine();
    saved_ = m;
    m.console = &console;
    m.keyboard = &keyboard;
    m.clock = &clock;
    m.system = &system;
    clock.Set(12, 0, 0);
    door::DoorDefaults();
    console.SetWindow(1, 1, 80, 24);
  }
  void TearDown() override { platform::TheMachine() = saved_; }

  // Runs what must end the door and gives its exit code (-1 if it returned).
  template <typename F>
  int ExitCodeOf(F&& f) {
    try {
      f();
    } catch (const ProcessExit& e) {
      return e.code;
    }
    return -1;
  }

  // Every row of the window as one text, rows joined by "|".
  std::string Screen(int rows = 24) const {
    std::string text;
    for (int r = 1; r <= rows; ++r) text += console.Row(r) + (r < rows ? "|" : "");
    return text;
  }

  // Keeps every screen shown at a released time slice (the door's waits), so what stood on
  // the screen before an end cleared it can be looked at.
  void WatchScreen() {
    last_seen_.clear();
    clock.on_slice = [this] {
      std::string now = Screen();
      if (now != last_seen_) seen += now + "\n", last_seen_ = now;
    };
  }
  std::string seen;

  FakeConsole console;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeSystem system;

 private:
  platform::Machine saved_;
  std::string last_seen_;
};

// A remote caller at 38400 bps on FOSSIL port 0, the port open and nothing sent yet.
class CallerOnFossil : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    platform::TheMachine().fossil = &fossil;
    door::DoorSession.BaudRate = 38400;
    door::DoorSession.PortIndex = 0;
    ASSERT_TRUE(comm::PortOpen());
    fossil.sent.clear();
  }
  void TearDown() override {
    platform::TheMachine().fossil = nullptr;
    DoorTest::TearDown();
  }
  // Bytes waiting on the line from the caller.
  void Receive(std::string_view bytes) {
    for (char b : bytes) fossil.input.push_back(static_cast<uint8_t>(b));
  }

  fakes::FakeFossil fossil;
};
