// SPDX-License-Identifier: GPL-3.0-or-later
// The sysop's keys and the chat's line rules, in a local session.
#include "door/sysop_console.h"

#include <cstring>
#include <string>

#include "door/screen_io.h"
#include "door/session.h"
#include "door/status_line.h"
#include "platform/keyboard.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

class SysopConsole : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    DoorSession.StatusTitle = "T";
  }
  // The sysop types these keys one by one whenever the door waits for input.
  void SysopTypes(std::string keys) {
    keys_ = std::move(keys);
    next_ = 0;
    clock.on_slice = [this] {
      if (next_ < keys_.size()) keyboard.Store({static_cast<uint8_t>(keys_[next_++]), 0});
    };
  }

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

struct TimeKeyCase {
  uint8_t scan;
  uint16_t before;
  uint16_t after;
  bool step;  // a forced minute step happened
};

TEST_F(SysopConsole, TimeKeysChangeMinutesWithAForcedStep) {
  const TimeKeyCase cases[] = {
      {platform::kScanUp, 10, 12, true},      {platform::kScanUp, 998, 1000, true},
      {platform::kScanUp, 1000, 1000, false}, {platform::kScanDown, 10, 8, true},
      {platform::kScanDown, 0, 0, false},     {platform::kScanF1, 10, 10, false},
  };
  for (const TimeKeyCase& c : cases) {
    DoorSession.MinutesLeft = c.before;
    DoorSession.LastMinuteTick = ClockSeconds();
    DoorSession.IdleMinutes = 0;
    keyboard.TypeExtended(c.scan);
    EXPECT_FALSE(CheckLocalKeyboard());
    EXPECT_EQ(DoorSession.MinutesLeft, c.after) << int(c.scan) << " " << c.before;
    EXPECT_EQ(DoorSession.LastMinuteTick == ClockSeconds(), true);
    // The forced step counted as idle, and the key set it back to 0 afterwards.
    EXPECT_EQ(DoorSession.IdleMinutes, 0);
    EXPECT_EQ(c.step, console.Row(25).find(std::to_string(c.after)) != std::string::npos);
    console.Reset();
  }
}

TEST_F(SysopConsole, DownArrowAtTwoMinutesEndsTheSession) {
  for (uint16_t minutes : {2, 1}) {
    DoorDefaults();
    keyboard.Clear();  // the Alt-H a local hang-up stored
    DoorSession.MinutesLeft = minutes;
    seen.clear();
    WatchScreen();
    EXPECT_EQ(ExitCodeOf([&] { SysopKey(platform::kScanDown); }), 1009);
    EXPECT_NE(seen.find("Sorry, you have exceeded your time limit for today."), std::string::npos);
  }
}

TEST_F(SysopConsole, AltHHangsUpWith1010) {
  keyboard.TypeExtended(platform::kScanAltH);
  EXPECT_EQ(ExitCodeOf([&] { GetKey(); }), 1010);
}

TEST_F(SysopConsole, ChatRestoresScreenMinutesAndWatchdogs) {
  SetColour(0x1E);
  Print("before chat");
  GotoXY(5, 3);
  UpdateStatusLine();
  uint8_t before[platform::kScreenBytes];
  std::memcpy(before, console.ScreenMemory(), sizeof before);
  DoorSession.MinutesLeft = 20;
  DoorSession.LastMinuteTick = ClockSeconds();
  // Several minutes pass and the sysop gives time: none of it counts after the chat.
  keyboard.TypeLater(3, {0, platform::kScanUp});
  keyboard.TypeLater(4, {0, platform::kScanAltC});  // inert inside the chat
  SysopTypes("hello\r\033");
  clock.slice_ms = 30000;
  SysopChat();
  EXPECT_EQ(DoorSession.MinutesLeft, 20);
  EXPECT_TRUE(DoorSession.WatchdogsOn);
  EXPECT_TRUE(DoorSession.ChatAllowed);
  EXPECT_EQ(std::memcmp(before, console.ScreenMemory(), sizeof before), 0);
  EXPECT_EQ(console.WhereX(), 5);
  EXPECT_EQ(console.WhereY(), 3);
  EXPECT_EQ(console.Attribute(), 15);
}

TEST_F(SysopConsole, ChatShowsBothSidesAndWrapsAtTheLastBreak) {
  // 69 letters, a space at position 70, 9 more: the 9 move down to the new line.
  const std::string wrapped = std::string(69, 'a') + " " + std::string(9, 'b');
  std::string typed = wrapped + "c\b\b\033";
  std::size_t next = 0;
  std::string last;
  clock.on_slice = [&] {
    if (next < typed.size()) keyboard.Store({static_cast<uint8_t>(typed[next++]), 0});
    last = Screen();
  };
  SysopChat();
  // The chat's own screen, as it stood before the end message.
  EXPECT_NE(last.find(" * Sysop chat started"), std::string::npos);
  EXPECT_NE(last.find("|" + std::string(69, 'a') + "|bbbbbbbb|"), std::string::npos) << last;
}

TEST_F(SysopConsole, ChatLineWithoutBreakStartsEmpty) {
  std::string typed = std::string(79, 'x') + "y\033";
  std::size_t next = 0;
  std::string last;
  clock.on_slice = [&] {
    if (next < typed.size()) keyboard.Store({static_cast<uint8_t>(typed[next++]), 0});
    last = Screen();
  };
  SysopChat();
  EXPECT_NE(last.find("|" + std::string(79, 'x') + "|y|"), std::string::npos) << last;
}

}  // namespace

}  // namespace door
