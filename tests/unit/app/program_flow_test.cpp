// SPDX-License-Identifier: GPL-3.0-or-later
// The activity log line, the title, rule and notice lines, and the exit clean-up.
#include "app/program_flow.h"

#include <string>

#include "app/catalogue.h"
#include "app/help_screens.h"
#include "app/notices.h"
#include "app/work_paths.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "tests/fakes/fake_files.h"
#include "tests/unit/door/door_fixture.h"

namespace app {

namespace {

// Drives the log, the screen lines, the exit clean-up and whole TorbanMain runs against a fake
// disk, clock, console and keyboard. SetUp installs the disk and fixes the time, so log stamps and
// work directory names can be predicted; tests then set globals such as LogPath, WorkDirectory and
// DoorSession, call the program and compare what reached the console or the log. Calls that end
// the program go through ExitCodeOf, which hands back the exit code so that the state left behind
// can still be examined.
class ProgramFlow : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    platform::TheMachine().files = &files;
    LogPath = "C:\\TORBAN.LOG";
    clock.date.month = 3;
    clock.date.day = 7;
    // 14:05:09 is second 14*3600 + 5*60 + 9 = 50709 of the day, the number in the work directory
    // names used below.
    clock.Set(14, 5, 9);
  }
  void TearDown() override {
    // The fake disk is a member of this fixture, so the global pointer must not outlive it. The
    // paths are globals too and would carry over into the next test.
    platform::TheMachine().files = nullptr;
    LogPath = "";
    WorkDirectory = "";
    HelpFile = "TORBAN.HLP";
    DoorTest::TearDown();
  }
  std::string Log() { return files.Exists("TORBAN.LOG") ? files.Contents("TORBAN.LOG") : ""; }

  FakeFiles files;
};

TEST_F(ProgramFlow, LogLineFormat) {
  door::DoorSession.NodeNumber = 1;
  LogEvent("Closing Torban");
  door::DoorSession.NodeNumber = 123;
  clock.date.month = 12;
  LogEvent("x");
  door::DoorSession.NodeNumber = 0;
  clock.date.month = 1;
  // The node number is padded to two digits but not cut: 1 gives TB01, 123 gives TB123. The length
  // limit of 255 covers the prefix: its 23 characters leave room for 232 of the 300 letters, and
  // CR LF comes on top.
  LogEvent(std::string(300, 'L'));
  const std::string line3 = "> 07-Jan 14:05:09 TB00 " + std::string(300, 'L');
  EXPECT_EQ(Log(),
            "> 07-Mar 14:05:09 TB01 Closing Torban\r\n"
            "> 07-Dec 14:05:09 TB123 x\r\n" +
                line3.substr(0, 255) + "\r\n");
}

// Whatever a name, a typed line or a file name holds, the log gets no byte that a terminal
// showing it would act on.
TEST_F(ProgramFlow, ControlCharactersReachTheLogVisibly) {
  // A control byte becomes ^ and the character 0x40 above it, so 0x1B gives ^[, while 0x7F gives
  // ^?. C1 controls in UTF-8 get M- in front: C2 9B gives M-^[. A lone 9B or a trailing C2 is
  // kept. The explicit length 3 carries the NUL into the string, and the split literal stops the
  // hex escape from swallowing the 2 of "2J".
  const std::pair<std::string, std::string> cases[] = {
      {"Torban 2.0 (\x1b[2J\x1b]0;pwned\x07)", "Torban 2.0 (^[[2J^[]0;pwned^G)"},
      {std::string("A\0B", 3), "A^@B"},
      {"tab\there\r\n", "tab^Ihere^M^J"},
      {"del\x7f", "del^?"},
      {"\x1f\x01", "^_^A"},
      {"csi \xc2\x9b"
       "2J, \xc2\x80, \xc2\x9f",
       "csi M-^[2J, M-^@, M-^_"},
      // Code page 437 letters, and UTF-8 beyond C1, stay as they are.
      {"M\x81ller \x80 \x9b \x9f", "M\x81ller \x80 \x9b \x9f"},
      {"\xc2\xa0 \xc2", "\xc2\xa0 \xc2"},
  };
  // The log is deleted before each case, since LogEvent appends and the comparison is with the
  // whole file.
  for (const auto& [text, logged] : cases) {
    (void)files.Delete("TORBAN.LOG");
    LogEvent(text);
    EXPECT_EQ(Log(), "> 07-Mar 14:05:09 TB00 " + logged + "\r\n") << logged;
  }
}

TEST_F(ProgramFlow, EmptyLogPathRecordsNothing) {
  LogPath = "";
  LogEvent("nothing");
  EXPECT_EQ(Log(), "");
  // A path that cannot be opened must neither stop the run nor divert the line to the log in the
  // root, which is where Log() looks.
  LogPath = "C:\\NO\\SUCH\\DIR\\TORBAN.LOG";
  LogEvent("dropped");  // silently
  EXPECT_EQ(Log(), "");
}

TEST_F(ProgramFlow, NoticeTitleAndRule) {
  ShowTitle();
  EXPECT_EQ(console.Row(1), "Torban 2.0, Quick graphic file previewer");
  EXPECT_EQ(console.Row(2), std::string(79, '\xC4'));
  EXPECT_EQ(console.AttrAt(1, 2), 4);
  EXPECT_EQ(console.WhereY(), 3);
  EXPECT_EQ(console.WhereX(), 1);
  // The notice is written where the title left the cursor, at column 1 of row 3. The square in
  // column 2 has attribute 15 and the text from column 4 has 14.
  ShowNotice("Hello");
  EXPECT_EQ(console.Row(3), " \xFE Hello");
  EXPECT_EQ(console.AttrAt(2, 3), 15);
  EXPECT_EQ(console.AttrAt(4, 3), 14);

  // Mode 1 draws the rule with plain hyphens. The title again lands on rows 1 and 2, although the
  // cursor had already moved below them.
  door::DoorSession.GraphicsMode = 1;
  ShowTitle();
  EXPECT_EQ(console.Row(2), std::string(79, '-'));
  // In ASCII the colours stay as ShowTitle set them locally.
  EXPECT_EQ(console.AttrAt(1, 1), 7);
}

TEST_F(ProgramFlow, ExitCleanupPurgesLogsAndEndsWithZero) {
  ASSERT_TRUE(door::MakeDirectory("C:\\$T$50709.WRK"));
  files.Put("$T$50709.WRK/A.GIF", "gif");
  WorkDirectory = "C:\\$T$50709.WRK";
  // The table is used from index 1. Slot 2 is counted but null, so the clean-up has to cope with a
  // gap as well as clear the filled slot.
  FileCount = 2;
  FileTable[1] = new FileEntry{"A.GIF", 1};
  FileTable[2] = nullptr;
  EXPECT_EQ(ExitCodeOf([] { ExitCleanup(); }), 0);
  EXPECT_EQ(FileTable[1], nullptr);
  EXPECT_FALSE(files.Exists("$T$50709.WRK"));
  EXPECT_EQ(Log(), "> 07-Mar 14:05:09 TB00 Closing Torban\r\n");
  // TearDown in this class does not reset the count, so it is put back here.
  FileCount = 0;
}

TEST_F(ProgramFlow, EndInTheRunningPhaseGoesThroughTheHook) {
  door::DoorSession.ExitHook = ExitCleanup;
  // The exit code comes from the hook, which ends with 0, and not from ExitLevel, which keeps its
  // 1009.
  door::DoorSession.ExitLevel = 1009;
  EXPECT_EQ(ExitCodeOf([] { door::EndSession(); }), 0);
  EXPECT_EQ(door::DoorSession.ExitLevel, 1009);
  EXPECT_NE(Log().find("Closing Torban"), std::string::npos);
}

}  // namespace

namespace {

// A door directory that takes no new directory (read-only, out of inodes): the caller is
// told at once and the run ends in order within a few seconds, the log saying why when it
// can be written at all.
TEST_F(ProgramFlow, WorkDirectoryRefusedEndsWithinSeconds) {
  for (bool log_writable : {true, false}) {
    SCOPED_TRACE(log_writable ? "log writable" : "log refused too");
    FakeFiles disk;
    platform::TheMachine().files = &disk;
    // The seventh and eighth lines hold the caller's name, which the log's opening line shows in
    // brackets.
    disk.Put("DOOR/DORINFO1.DEF",
             "BBS\r\nS\r\nO\r\nCOM0\r\n0 BAUD\r\n0\r\nSAM\r\nSYSOP\r\nX\r\n1\r\n9\r\n60\r\n");
    disk.Put("DOOR/TORBAN.CFG", "Torban\r\nh\r\nh\r\nDSZ\r\n");
    disk.Fail(FakeFiles::Op::MakeDirectory, platform::kDosAccessDenied);
    // The directory failure above is given no path, while this one is tied to the log file, so the
    // other files can still be opened.
    if (!log_writable)
      disk.Fail(FakeFiles::Op::Open, platform::kDosAccessDenied, "DOOR\\TORBAN.LOG");
    system.program_path = "C:\\DOOR\\TORBAN.EXE";
    system.parameters = {"DORINFO1.DEF"};
    ASSERT_TRUE(door::ChangeDirectory("C:\\DOOR"));
    clock.slice_ms = 100;
    // Text kept from the first pass would let the screen check succeed in the second; told_sysop
    // is emptied further down for the same reason.
    seen.clear();
    WatchScreen();
    const uint32_t started = door::ClockSeconds();
    EXPECT_EQ(ExitCodeOf([] { TorbanMain(); }), 0) << seen;
    EXPECT_LE(door::ClockSeconds() - started, 3u);
    EXPECT_NE(seen.find("\xFE Cannot create work directory, report to sysop"), std::string::npos)
        << seen;
    ASSERT_FALSE(system.told_sysop.empty());
    EXPECT_TRUE(system.told_sysop.back().starts_with("Cannot create work directory (C:\\DOOR\\$T$"))
        << system.told_sysop.back();
    EXPECT_TRUE(system.told_sysop.back().ends_with(".WRK: access denied)"))
        << system.told_sysop.back();
    system.told_sysop.clear();
    const std::string log = disk.Contents("DOOR/TORBAN.LOG");
    // The log gets two lines about the failure, one with the bare path and one with it in
    // brackets, before the closing line. With the log refused, the screen and the message to the
    // sysop still carry the news.
    if (log_writable) {
      EXPECT_NE(log.find("TB00 Cannot create work directory C:\\DOOR\\$T$"), std::string::npos)
          << log;
      EXPECT_NE(log.find("TB00 Cannot create work directory (C:\\DOOR\\$T$"), std::string::npos)
          << log;
      EXPECT_TRUE(log.ends_with("Closing Torban\r\n")) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    EXPECT_EQ(disk.OpenHandles(), 0u);
    // The disk of this pass is about to be destroyed, so the machine goes back to the fixture's
    // own.
    platform::TheMachine().files = &files;
  }
}

// Names another live node holds are passed over at once, without waiting for the clock;
// leftovers of killed runs, which nobody holds, are removed first and logged.
TEST_F(ProgramFlow, WorkDirectoryTakesTheNextFreeNameAndClearsLeftovers) {
  files.Put("DOOR/DORINFO1.DEF",
            "BBS\r\nS\r\nO\r\nCOM0\r\n0 BAUD\r\n0\r\nSAM\r\nSYSOP\r\nX\r\n1\r\n9\r\n60\r\n");
  files.Put("DOOR/TORBAN.CFG", "Torban\r\nh\r\nh\r\nDSZ\r\n");
  // 50709 is the name the clock gives and 50710 the next, so both must be skipped. 50712 lies
  // beyond the one taken and shows that a held directory keeps its contents.
  for (const char* live : {"DOOR\\$T$50709.WRK", "DOOR\\$T$50710.WRK", "DOOR\\$T$50712.WRK"}) {
    ASSERT_EQ(files.MakeDirectory(live), platform::kDosOk);
    files.held_elsewhere.insert(std::string("C:\\") + live);
  }
  files.Put("DOOR/$T$50712.WRK/A.GIF", "a live node's copy");
  files.Put("DOOR/$T$50711.WRK/ZEMBRAL.CMD", "a killed run's");
  // The nested file means that removing a leftover has to go down into subdirectories.
  files.Put("DOOR/$T$50711.WRK/SUB/B.GIF", "b");
  ASSERT_EQ(files.MakeDirectory("DOOR\\$T$7.WRK"), platform::kDosOk);
  files.Put("DOOR/$T$8.WRK", "a file of that name stays");
  system.program_path = "C:\\DOOR\\TORBAN.EXE";
  system.parameters = {"DORINFO1.DEF"};
  ASSERT_TRUE(door::ChangeDirectory("C:\\DOOR"));
  const uint64_t started = clock.TimeOfDayMs();
  uint64_t menu_at = 0;
  // The keys are typed once, when the menu first appears; menu_at doubles as the flag for that and
  // as the time the start-up took.
  clock.on_slice = [&] {
    if (menu_at == 0 && Screen().find("Area:") != std::string::npos) {
      menu_at = clock.TimeOfDayMs();
      keyboard.Type("QY");
    }
  };
  EXPECT_EQ(ExitCodeOf([] { TorbanMain(); }), 0);
  // 50711 was a leftover, so it is free by the time the search gets there. The variable keeps the
  // name even after the directory is purged.
  EXPECT_EQ(WorkDirectory.str(), "C:\\DOOR\\$T$50711.WRK");
  ASSERT_NE(menu_at, 0u);
  EXPECT_LT(menu_at - started, 1000u);  // the clock's second never moved on
  const std::string log = files.Contents("DOOR/TORBAN.LOG");
  EXPECT_NE(log.find("Removed leftover work directory $T$50711.WRK"), std::string::npos) << log;
  EXPECT_NE(log.find("Removed leftover work directory $T$7.WRK"), std::string::npos) << log;
  // This prefix matches 50709: passing over a held name leaves no trace in the log.
  EXPECT_EQ(log.find("$T$5070"), std::string::npos) << log;
  for (const char* live :
       {"DOOR/$T$50709.WRK", "DOOR/$T$50710.WRK", "DOOR/$T$50712.WRK/A.GIF", "DOOR/$T$8.WRK"})
    EXPECT_TRUE(files.Exists(live)) << live;
  EXPECT_FALSE(files.Exists("DOOR/$T$50711.WRK"));  // taken over, and purged at the end
  EXPECT_FALSE(files.Exists("DOOR/$T$7.WRK"));
}

TEST_F(ProgramFlow, WorkDirectoryThatCannotBeMadeEndsTheRunInOrder) {
  // Every name the run would try is taken by a file.
  files.Put("DOOR/DORINFO1.DEF",
            "BBS\r\nS\r\nO\r\nCOM0\r\n0 BAUD\r\n0\r\nSAM\r\nSYSOP\r\nX\r\n1\r\n9\r\n60\r\n");
  files.Put("DOOR/TORBAN.CFG", "Torban\r\nh\r\nh\r\nDSZ\r\n");
  // The names start nine below the clock's 50709 and run to 51799, so counting upwards or letting
  // the clock advance still meets a taken name.
  for (int second = 50700; second < 51800; ++second)
    files.Put("DOOR/$T$" + std::to_string(second) + ".WRK", "");
  system.program_path = "C:\\DOOR\\TORBAN.EXE";
  system.parameters = {"DORINFO1.DEF"};
  ASSERT_TRUE(door::ChangeDirectory("C:\\DOOR"));  // where the BBS starts the door
  clock.slice_ms = 100;
  WatchScreen();
  EXPECT_EQ(ExitCodeOf([] { TorbanMain(); }), 0) << seen;
  ASSERT_TRUE(files.Exists("DOOR/TORBAN.LOG")) << seen;
  const std::string log = files.Contents("DOOR/TORBAN.LOG");
  EXPECT_NE(log.find("TB00 Torban 2.0 (SAM SYSOP)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TB00 Cannot create work directory C:\\DOOR\\$T$"), std::string::npos);
  // The closing text is 14 characters plus CR LF, hence 16; it must be the last thing logged.
  EXPECT_EQ(log.substr(log.size() - 16), "Closing Torban\r\n");
}

}  // namespace

}  // namespace app
