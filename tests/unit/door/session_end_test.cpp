// SPDX-License-Identifier: GPL-3.0-or-later
// The way out: the screen given back, the exit level passed on, the exit hook run.
#include "door/session_end.h"

#include "door/screen_io.h"
#include "door/session_record.h"
#include "door/status_line.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

using SessionEnd = DoorTest;

// Leaves the door through EndSession and DoorExit under ExitCodeOf, which turns the end into a
// number: DoorSession.ExitLevel comes back as 1010, with the status line and text gone and the
// window 25 rows high again.
TEST_F(SessionEnd, EndSessionRestoresTheScreenAndPassesTheLevel) {
  DoorSession.StatusTitle = "T";
  DoorSession.StatusText = "status";
  UpdateStatusLine();
  ASSERT_EQ(console.Row(25).substr(0, 6), "status");
  DoorSession.ExitLevel = 1010;
  Print("bye");
  EXPECT_EQ(ExitCodeOf([] { EndSession(); }), 1010);
  EXPECT_EQ(console.Window().bottom, 25);
  EXPECT_EQ(console.Row(25), "");
  EXPECT_EQ(console.Row(1), "");
  EXPECT_EQ(console.Attribute(), 15);
}

int hook_calls = 0;
[[noreturn]] void TestHook() {
  ++hook_calls;
  throw ProcessExit{0};
}

TEST_F(SessionEnd, DoorExitHandsOverToTheHook) {
  hook_calls = 0;
  EXPECT_EQ(ExitCodeOf([] { DoorExit(1001); }), 1001);
  DoorSession.ExitHook = TestHook;
  // TestHook throws ProcessExit{0}, so 0 here instead of 1009 shows that the hook ended the run;
  // the level itself stays in DoorSession.
  EXPECT_EQ(ExitCodeOf([] { DoorExit(1009); }), 0);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(DoorSession.ExitLevel, 1009);
}

}  // namespace

}  // namespace door
