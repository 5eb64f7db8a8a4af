// SPDX-License-Identifier: GPL-3.0-or-later
// The status line and the minute watchdog, in a local session with a fake clock.
#include "door/status_line.h"

#include "door/screen_io.h"
#include "door/session.h"
#include "platform/keyboard.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

// Checks the row 25 status line and the once-a-minute time check against a fake clock. Tests set
// fields of the shared DoorSession, move the clock, call UpdateStatusLine or CheckTimeLimits, then
// read the result from the fake console or from DoorSession. Where a step ends the session,
// ExitCodeOf turns that into a code, and WatchScreen has to run first so that seen holds the
// message.
class StatusLine : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    DoorSession.StatusTitle = "Title";
    DoorSession.StatusText =
        " 1\xB3"
        "Name";
    DoorSession.MultitaskerCode = "DS";
  }
  // Calls the check after every single minute, because one call takes at most one step however
  // much time has passed.
  void Minutes(int n) {
    for (int i = 0; i < n; ++i) {
      clock.Advance(60000);
      CheckTimeLimits();
    }
  }
};

TEST_F(StatusLine, RowTwentyFiveLaidOutInAttribute70) {
  // The text fills columns 1-55 and the field is cut to 11 characters, so the bar before the
  // minutes stands at column 67.
  DoorSession.StatusText = std::string(55, 'S');
  DoorSession.StatusField = "FOSSIL p=00 extra";
  DoorSession.MinutesLeft = 42;
  UpdateStatusLine();
  const std::string row = console.Row(25);
  EXPECT_EQ(row.substr(55, 11), "FOSSIL p=00");
  // The literals are split because D is a hex digit and would otherwise be read as part of the
  // \xB3 escape.
  EXPECT_EQ(row.substr(66),
            "\xB3  42 \xB3"
            "DS\xB3  0k");
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(console.AttrAt(col, 25), 0x70) << col;
  EXPECT_EQ(console.CharAt(80, 25), 'k');

  DoorSession.MinutesLeft = 12345;  // a longer number pushes the rest out at column 80
  UpdateStatusLine();
  EXPECT_EQ(console.Row(25).substr(66),
            "\xB3"
            "12345 \xB3"
            "DS\xB3  0");
}

TEST_F(StatusLine, EmptyTitleDrawsNothing) {
  DoorSession.StatusTitle = "";
  // Row 25 starts after 24 rows of 160 bytes, two bytes per cell; the X survives only if nothing
  // is drawn.
  console.ScreenMemory()[24 * 160] = 'X';
  UpdateStatusLine();
  EXPECT_EQ(console.Row(25), "X");
}

TEST_F(StatusLine, MinuteStepKeepsItsOwnRhythm) {
  DoorSession.MinutesLeft = 10;
  clock.Advance(59000);
  CheckTimeLimits();
  EXPECT_EQ(DoorSession.MinutesLeft, 10);
  clock.Advance(1000);
  CheckTimeLimits();
  EXPECT_EQ(DoorSession.MinutesLeft, 9);
  EXPECT_EQ(DoorSession.IdleMinutes, 1);
  // A long stretch without a call takes one minute only.
  clock.Advance(10 * 60000);
  CheckTimeLimits();
  EXPECT_EQ(DoorSession.MinutesLeft, 8);
  EXPECT_NE(console.Row(25).find("   8 "), std::string::npos);
}

TEST_F(StatusLine, MidnightStepsAtOnce) {
  clock.Set(23, 59, 50);
  DoorSession.LastMinuteTick = ClockSeconds();
  DoorSession.MinutesLeft = 10;
  // The clock goes from 23:59:50 to 00:00:05, and passing midnight takes a minute though only 15
  // seconds went by.
  clock.Advance(15000);
  CheckTimeLimits();
  EXPECT_EQ(DoorSession.MinutesLeft, 9);
}

TEST_F(StatusLine, IdleWarningBellsThenDisconnection) {
  DoorSession.MinutesLeft = 100;
  Minutes(3);
  EXPECT_EQ(console.bells, 0);
  Minutes(1);  // the 4th step after the last key: six bells, locally in a local session
  EXPECT_EQ(console.bells, 6);
  WatchScreen();
  EXPECT_EQ(ExitCodeOf([&] { Minutes(1); }), 1009);
  EXPECT_NE(seen.find("Sorry, you have been disconnected due to excessive idle time."),
            std::string::npos);
}

TEST_F(StatusLine, KeyResetsIdleButNotThePhase) {
  DoorSession.MinutesLeft = 100;
  Minutes(3);
  keyboard.Type("k");
  GetKey();
  EXPECT_EQ(DoorSession.IdleMinutes, 0);
  // Without the reset, the second of these steps would be the fifth idle one and end the session.
  Minutes(4);
  EXPECT_EQ(console.bells, 6);
}

struct LimitCase {
  uint8_t idle_limit;
  uint16_t minutes;
  bool watchdogs;
  int steps_to_end;  // 0: never ends
  const char* message;
};

TEST_F(StatusLine, LimitsEndWithTheirMessage) {
  const LimitCase cases[] = {
      {5, 1, true, 1, "exceeded your time limit"},
      {5, 0, true, 1, "exceeded your time limit"},
      {0, 100, true, 1, "excessive idle time"},
      {1, 100, true, 1, "excessive idle time"},
      {1, 1, true, 1, "excessive idle time"},  // idle is tested first
      {5, 1, false, 0, ""},
  };
  for (const LimitCase& c : cases) {
    // Each row needs fresh defaults, since the row before may have ended the session.
    DoorDefaults();
    keyboard.Clear();  // the Alt-H a local hang-up stored
    console.Reset();
    // Keeps scrolling text off row 25.
    console.SetWindow(1, 1, 80, 24);
    DoorSession.StatusTitle = "T";
    DoorSession.IdleLimit = c.idle_limit;
    DoorSession.MinutesLeft = c.minutes;
    DoorSession.WatchdogsOn = c.watchdogs;
    seen.clear();
    WatchScreen();
    int code = ExitCodeOf([&] { Minutes(3); });
    if (c.steps_to_end == 0) {
      // -1 means the steps returned without ending the session; the minutes stop at 0 instead of
      // wrapping.
      EXPECT_EQ(code, -1);
      EXPECT_EQ(DoorSession.MinutesLeft, 0);
      continue;
    }
    EXPECT_EQ(code, 1009) << c.message;
    EXPECT_NE(seen.find(c.message), std::string::npos) << seen;
    EXPECT_EQ(console.bells, 0);
    EXPECT_EQ(DoorSession.ExitLevel, 1009);
  }
}

TEST_F(StatusLine, LocalHangUpStoresAltH) {
  EXPECT_TRUE(HangUp());
  platform::KeyWord key;
  // Peek leaves the key stored, so CheckCarrier below can still take it.
  ASSERT_TRUE(keyboard.Peek(key));
  EXPECT_EQ(key.character, 0);
  EXPECT_EQ(key.scan, platform::kScanAltH);
  EXPECT_FALSE(CarrierPresent());
  // The next look at the keyboard takes it as the sysop's hang-up key.
  EXPECT_EQ(ExitCodeOf([] { CheckCarrier(); }), 1010);
}

}  // namespace

}  // namespace door
