// SPDX-License-Identifier: GPL-3.0-or-later
// The caller's screen size in the session: taken from the line, told at start.
#include "door/caller_screen_size.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session.h"
#include "tests/fakes/fake_caller_screen.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

class CallerScreenSize : public CallerOnFossil {
 protected:
  void SetUp() override {
    CallerOnFossil::SetUp();
    platform::TheMachine().caller_screen = &line;
  }

  fakes::FakeCallerScreen line;
};

TEST_F(CallerScreenSize, FollowsTheLineWhenItTellsASize) {
  const struct {
    uint16_t columns, rows;
    bool changed;
    int session_columns, session_rows;
  } kSteps[] = {
      {0, 0, false, 80, 25},        // the line tells nothing: the probe's size stays
      {132, 0, false, 80, 25},      // half a size is none
      {132, 37, true, 132, 37},     // telnet's window, or the pty's
      {132, 37, false, 132, 37},    // told again: no change
      {60, 20, true, 60, 20},       // smaller
      {0, 0, false, 60, 20},        // the line forgets: the last size stays
      {1000, 400, true, 255, 255},  // beyond what the session holds
  };
  for (const auto& step : kSteps) {
    line.size = {step.columns, step.rows};
    EXPECT_EQ(FollowCallerScreen(), step.changed) << step.columns << "x" << step.rows;
    EXPECT_EQ(DoorSession.CallerColumns, step.session_columns) << step.columns;
    EXPECT_EQ(DoorSession.CallerRows, step.session_rows) << step.rows;
  }
  EXPECT_EQ(line.asked, std::vector<uint16_t>(std::size(kSteps), 0));

  // A local session has no line to ask.
  DoorSession.BaudRate = 0;
  line.size = {100, 30};
  EXPECT_FALSE(FollowCallerScreen());
  EXPECT_EQ(DoorSession.CallerColumns, 255);
}

TEST_F(CallerScreenSize, StartTellsTheSysopAndASmallScreenTheSizeNeeded) {
  const struct {
    uint16_t columns, rows;
    const char* sysop;
    bool caller_told;
  } kCases[] = {
      {80, 25, " * The caller's screen is 80x25", false},
      {80, 24, " * The caller's screen is 80x24", false},
      {132, 37, " * The caller's screen is 132x37", false},
      {79, 50, " * The caller's screen is 79x50, smaller than the door's 80x24", true},
      {60, 20, " * The caller's screen is 60x20, smaller than the door's 80x24", true},
  };
  for (const auto& c : kCases) {
    console.Reset();
    console.SetWindow(1, 1, 80, 24);
    fossil.sent.clear();
    clock.delayed_ms = 0;
    line.size = {c.columns, c.rows};
    TellCallerScreenSize();
    EXPECT_EQ(console.Row(1), c.sysop);
    const std::string told = "\r\nTorban needs a screen of at least 80x24 (yours is " +
                             std::to_string(c.columns) + "x" + std::to_string(c.rows) + ").\r\n";
    EXPECT_EQ(fossil.sent, c.caller_told ? told : "") << c.columns << "x" << c.rows;
    // The line stands a moment before the first screen replaces it.
    EXPECT_EQ(clock.delayed_ms, c.caller_told ? 2000u : 0u) << c.columns << "x" << c.rows;
  }
  // Where the line tells nothing, the probe's size is told.
  console.Reset();
  console.SetWindow(1, 1, 80, 24);
  line.size = {};
  DoorSession.CallerColumns = 100;
  DoorSession.CallerRows = 40;
  TellCallerScreenSize();
  EXPECT_EQ(console.Row(1), " * The caller's screen is 100x40");
}

}  // namespace

}  // namespace door
