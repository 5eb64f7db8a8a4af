// SPDX-License-Identifier: GPL-3.0-or-later
// The command line, the choice of drop file, the status text and the start-up failures.
#include "door/session.h"

#include <filesystem>
#include <string>

#include "comm/uart_driver.h"
#include "door/screen_io.h"
#include "door/sysop_notes.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/fakes/fake_uart.h"
#include "tests/fakes/host_drive_files.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

// Starts sessions from a command line and a drop file and compares what they leave behind. A test
// writes the drop file to a host drive, Start runs StartSession with the parameters, and the test
// then reads DoorSession, the console, the fake FOSSIL and the lines told to the sysop.
// DoorSession is shared by all of them, so tests that start several sessions call DoorDefaults
// before each one. This list stands outside the fixture because the log hook is a lambda without
// captures.
std::vector<std::string> logged_lines;

class Session : public DoorTest {
 protected:
  // The fakes go into the machine before UartInit, so that it meets the fake bus.
  void SetUp() override {
    DoorTest::SetUp();
    platform::Machine& m = platform::TheMachine();
    m.files = &files;
    m.fossil = &fossil;
    m.uart_bus = &uart;
    comm::UartInit();
    DoorSession.StatusTitle = "\x11  Torban 2.0  \x10";
  }
  // The fakes are members of the fixture and die with it, so the machine's pointers are cleared
  // first.
  void TearDown() override {
    platform::Machine& m = platform::TheMachine();
    m.files = nullptr;
    m.fossil = nullptr;
    m.uart_bus = nullptr;
    DoorTest::TearDown();
  }
  // Writes a DORINFO file in which only port and speed vary. The caller's first and last names
  // stand on lines seven and eight and come out as "JOHN DOE"; the port COM0 makes the session
  // local.
  void Dorinfo(const std::string& name, const std::string& port, const std::string& speed) {
    files.WriteHostFile(name, "BBS\r\nS\r\nO\r\n" + port + "\r\n" + speed +
                                  "\r\n0\r\nJOHN\r\nDOE\r\nHere\r\n1\r\n100\r\n45\r\n");
  }
  // Starts the session with this command line; the exit code, or -1 when it started.
  int Start(std::vector<std::string> parameters) {
    system.parameters = std::move(parameters);
    // Text of an earlier start must not satisfy a search in seen, so it is emptied before the
    // screen is watched again.
    seen.clear();
    WatchScreen();
    return ExitCodeOf([] { StartSession(); });
  }

  HostDriveFiles files;
  fakes::FakeFossil fossil;
  fakes::FakeUartBus uart;
};

TEST_F(Session, LocalSessionStatusText) {
  Dorinfo("DORINFO1.DEF", "COM0", "0 BAUD,N,8,1");
  ASSERT_EQ(Start({"c:\\dorinfo1.def"}), -1);
  EXPECT_EQ(DoorSession.DropFilePath.str(), "C:\\DORINFO1.DEF");
  EXPECT_TRUE(DoorSession.UseFossil);
  EXPECT_EQ(DoorSession.PortIndex, -1);
  // The text is 55 columns: node 2, name 24, speed 5 and title 20, with a bar after each. The
  // 16-character title gets two blanks on either side.
  EXPECT_EQ(DoorSession.StatusText.str(),
            " 0\xB3JOHN DOE                \xB3Local\xB3  \x11  Torban 2.0  \x10  \xB3");
  // The window ends above row 25, which keeps the session's own output off the status line.
  EXPECT_EQ(console.Window().bottom, 24);
  EXPECT_EQ(console.Row(25).substr(0, 55), DoorSession.StatusText.str());
  EXPECT_EQ(console.chosen_port, -1);
  EXPECT_TRUE(fossil.calls.empty());  // no port is touched
}

// The title field is 20 wide but stretches to 22 before it cuts. An odd number of blanks puts the
// extra one on the left: "X" leaves 19, ten before it and nine after.
TEST_F(Session, StatusTextTitleAndNameWidths) {
  Dorinfo("DORINFO1.DEF", "COM1", "2400 BAUD");
  struct {
    const char* title;
    std::string centred;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRSTU"},  // 21: no space on the right
      {"", std::string(20, ' ')},
      {"123456789012345678901234567890", "1234567890123456789012"},
      {"X", std::string(10, ' ') + "X" + std::string(9, ' ')},
  };
  for (const auto& c : cases) {
    DoorDefaults();
    // The title has to be in place before Start, which builds StatusText from it.
    DoorSession.StatusTitle = c.title;
    ASSERT_EQ(Start({"DORINFO1.DEF"}), -1);
    // The title begins at column 34, counted from 0; taking one character more than the expected
    // text also checks that the bar follows directly.
    EXPECT_EQ(DoorSession.StatusText.str().substr(34, c.centred.size() + 1), c.centred + "\xB3")
        << c.title;
    EXPECT_EQ(DoorSession.StatusText.str().substr(28, 5), " 2400");
  }
}

TEST_F(Session, RemoteFossilSessionOpensThePort) {
  files.WriteHostFile("DOOR.SYS", "COM2:\r\n19200\r\n8\r\n12\r\n0\r\nY\r\nY\r\nY\r\nY\r\n" +
                                      std::string(80, 'N') + "\r\n");
  // The extra switch /X changes neither the start nor the choice of the FOSSIL driver.
  ASSERT_EQ(Start({"DOOR.SYS", "/X"}), -1);
  EXPECT_TRUE(DoorSession.UseFossil);
  EXPECT_EQ(DoorSession.PortNumber, 2);
  // The console gets the port counted from 0, so COM2 arrives as 1.
  EXPECT_EQ(console.chosen_port, 1);
  EXPECT_FALSE(fossil.CallsOf(0x04).empty());
  // Node 12 shows as the character 48 + 12; a long name is cut to 24.
  EXPECT_EQ(DoorSession.StatusText.str().substr(0, 33), std::string(" <\xB3") +
                                                            std::string(24, 'N') +
                                                            "\xB3"
                                                            "19200");
}

// The switch reads address, interrupt and speed. Without a usable address and interrupt pair the
// port's own values stand, 3F8 and 4 for COM1, 2F8 and 3 for COM2; without a third value the drop
// file's 14400 stays.
TEST_F(Session, OwnDriverSwitchForms) {
  struct {
    const char* port;
    const char* speed;
    const char* switch_text;
    uint16_t base;
    uint8_t irq;
    int32_t baud;
  } cases[] = {
      {"COM1", "14400 BAUD", "/I:2F8,3,38400", 0x2F8, 3, 38400},
      {"COM1", "14400 BAUD", "/i:2f8,3,38400", 0x2F8, 3, 38400},
      {"COM2", "14400 BAUD", "/I", 0x2F8, 3, 14400},
      {"COM2", "14400 BAUD", "/I:", 0x2F8, 3, 14400},
      {"COM1", "14400 BAUD", "/I:3E8,5", 0x3E8, 5, 14400},
      {"COM1", "14400 BAUD", "/I:2F8", 0x3F8, 4, 14400},  // no comma: the port's own address
      {"COM1", "0 BAUD", "/I:2F8,3,38400", 0x2F8, 3, 0},  // local: the speed stays 0
  };
  for (const auto& c : cases) {
    DoorDefaults();
    comm::UartInit();
    Dorinfo("DORINFO1.DEF", c.port, c.speed);
    ASSERT_EQ(Start({"DORINFO1.DEF", c.switch_text}), -1) << c.switch_text << seen;
    EXPECT_EQ(DoorSession.UartBase, c.base) << c.switch_text;
    EXPECT_EQ(DoorSession.UartIrq, c.irq) << c.switch_text;
    EXPECT_EQ(DoorSession.BaudRate, c.baud) << c.switch_text;
    EXPECT_EQ(DoorSession.SwapOptions, 0) << c.switch_text;
    // A speed of 0 marks the local row, the one that does not move to the own driver even though
    // the switch is given.
    EXPECT_EQ(DoorSession.UseFossil, c.baud == 0) << c.switch_text;
    comm::PortRelease();
  }
}

TEST_F(Session, Door32SysInEitherCaseOpensComOne) {
  // Linux hosts write the name in lower case.
  for (const char* name : {"lower/door32.sys", "UPPER/DOOR32.SYS"}) {
    DoorDefaults();
    files.WriteHostFile(name, "2\n7\n38400\nBBS\n1\nAnn Lee\nann\n10\n30\n1\n2\n");
    ASSERT_EQ(Start({name}), -1) << name << seen;
    EXPECT_EQ(DoorSession.PortIndex, 0) << name;
    EXPECT_EQ(DoorSession.UserName.str(), "Ann Lee") << name;
    // The line's handle is the 7 on the file's second line; the name comes from line six, not from
    // the alias on line seven.
    EXPECT_EQ(system.handed_line.handle, 7) << name;
    EXPECT_FALSE(fossil.CallsOf(0x04).empty()) << name;
    EXPECT_EQ(fossil.CallsOf(0x04).front().port, 0) << name;
    comm::PortRelease();
    // The calls are emptied so that front() in the second pass looks at that start's own first 04h
    // call.
    fossil.calls.clear();
  }
}

struct FailureCase {
  std::vector<std::string> parameters;
  const char* line;
  int code;
  const char* reason;  // what the sysop is told besides the line
};

// The line on the local screen stays as it was; the sysop, who under a BBS sees no local
// screen, gets the same line with its reason on the error output and in the log.
TEST_F(Session, StartupFailuresShowTheirLineLocallyAndExit) {
  Dorinfo("DORINFO1.DEF", "COM1", "2400 BAUD");
  files.WriteHostFile("CALLER.TXT", "x");
  SysopLog = [](std::string_view line) { logged_lines.emplace_back(line); };
  const FailureCase cases[] = {
      {{}, "Missing drop file.", 1004, "the BBS named none: torban DROPFILE"},
      {{"", "/I"}, "Cannot open \"\".", 1005, "no drop file named"},
      {{"C:\\NOPE\\DORINFO1.DEF"},
       "Cannot open \"C:\\NOPE\\DORINFO1.DEF\".",
       1005,
       "C:\\NOPE\\DORINFO1.DEF: no such directory"},
      {{"CALLER.TXT"},
       "Unknown type of drop file.",
       1006,
       "CALLER.TXT: the name must be DORINFOn.DEF, EXITINFO.BBS, DOOR.SYS or DOOR32.SYS"},
      // There, but not a file that can be read.
      {{"DOOR.SYS"}, "Cannot open \"DOOR.SYS\".", 1005, "DOOR.SYS: is a directory"},
      {{"DOOR32.SYS"}, "Cannot open \"DOOR32.SYS\".", 1005, "DOOR32.SYS: is a directory"},
  };
  std::filesystem::create_directory(files.HostFile("DOOR.SYS"));
  // The link leads to a directory, so DOOR32.SYS must be judged by its target to give the same
  // reason as DOOR.SYS.
  std::filesystem::create_directory_symlink(files.HostFile("DOOR.SYS"),
                                            files.HostFile("DOOR32.SYS"));
  for (const FailureCase& c : cases) {
    DoorDefaults();
    system.told_sysop.clear();
    logged_lines.clear();
    const uint64_t start = clock.TimeOfDayMs();
    EXPECT_EQ(Start(c.parameters), c.code) << c.line;
    EXPECT_NE(seen.find(c.line), std::string::npos) << seen;
    // Pause counts changes of the seconds value, and the first may come almost at once, so three
    // of them are sure to last only a little over two seconds.
    EXPECT_GE(clock.TimeOfDayMs() - start, 2000u);  // the 3-second pause
    EXPECT_TRUE(fossil.sent.empty());
    ASSERT_EQ(system.told_sysop.size(), 1u) << c.line;
    EXPECT_TRUE(system.told_sysop[0].starts_with(std::string(c.line) + " ("))
        << system.told_sysop[0];
    EXPECT_NE(system.told_sysop[0].find(c.reason), std::string::npos) << system.told_sysop[0];
    // The log gets the same single line as the error output, reason included.
    EXPECT_EQ(logged_lines, system.told_sysop);
  }
  // A driver that does not answer its initialisation fails later than the cases above: the drop
  // file is read, then opening the port ends the start with 1002.
  fossil.init_answer = 0;
  DoorDefaults();
  system.told_sysop.clear();
  EXPECT_EQ(Start({"DORINFO1.DEF"}), 1002);
  EXPECT_NE(seen.find("Fossil Driver not loaded or requested port is unavailable"),
            std::string::npos);
  EXPECT_TRUE(fossil.sent.empty());
  EXPECT_EQ(system.told_sysop,
            std::vector<std::string>{"Fossil Driver not loaded or requested port is unavailable "
                                     "(COM1 has no line in this test)"});
  // The hook is global and would go on collecting lines in later tests.
  SysopLog = nullptr;
}

TEST(SessionText, HexAndDec) {
  EXPECT_EQ(HexValue("2f8"), 0x2F8);
  // Characters that are not hex digits are skipped and do not end the number: 3, F and 8 are
  // gathered into 3F8 across the comma and the dash.
  EXPECT_EQ(HexValue("x3,F-8"), 0x3F8);
  EXPECT_EQ(DecValue("38400,rest"), 38400);
  // Text without digits gives 0, the same as an empty one.
  EXPECT_EQ(DecValue("abc"), 0);
  EXPECT_EQ(DecValue(""), 0);
}

// A node that takes remote callers only refuses a drop file of a local session, and only
// that; "0" and "no" leave the setting off.
TEST_F(Session, RemoteOnlyNodeRefusesLocalSessions) {
  // Both files have the same name in different directories, so only their contents can decide the
  // outcome.
  Dorinfo("LOCAL/DORINFO1.DEF", "COM0", "0 BAUD");
  Dorinfo("REMOTE/DORINFO1.DEF", "COM1", "2400 BAUD");
  const struct {
    const char* value;  // of TORBAN_REMOTE_ONLY; null: unset
    const char* drop_file;
    int code;
  } cases[] = {
      {"1", "LOCAL\\DORINFO1.DEF", 1002}, {"yes", "LOCAL\\DORINFO1.DEF", 1002},
      {"1", "REMOTE\\DORINFO1.DEF", -1},  {nullptr, "LOCAL\\DORINFO1.DEF", -1},
      {"0", "LOCAL\\DORINFO1.DEF", -1},   {"no", "LOCAL\\DORINFO1.DEF", -1},
  };
  for (const auto& c : cases) {
    // Erasing first makes the null row truly unset instead of keeping the value of the row before.
    files.environment.erase("TORBAN_REMOTE_ONLY");
    if (c.value) files.environment["TORBAN_REMOTE_ONLY"] = c.value;
    DoorDefaults();
    system.told_sysop.clear();
    EXPECT_EQ(Start({c.drop_file}), c.code) << (c.value ? c.value : "unset") << c.drop_file;
    if (c.code == 1002) {
      // A missing FOSSIL driver also ends with 1002, so the text is what proves that the refusal
      // was the cause.
      EXPECT_NE(seen.find("This node takes remote callers only."), std::string::npos) << seen;
      ASSERT_EQ(system.told_sysop.size(), 1u);
      EXPECT_NE(system.told_sysop[0].find("TORBAN_REMOTE_ONLY is set"), std::string::npos);
    } else {
      EXPECT_TRUE(system.told_sysop.empty());
    }
    comm::PortRelease();
  }
}

TEST_F(Session, DefaultsDetectAndAttach) {
  // These first values are there before the test calls anything, so they come from the fixture's
  // setup; 12 * 3600 is noon in seconds since midnight.
  EXPECT_EQ(DoorSession.MultitaskerCode.str(), "DS");
  EXPECT_EQ(DoorSession.VideoSegment, 0xB800);
  EXPECT_EQ(DoorSession.LastMinuteTick, 12u * 3600);
  // Mode 7 is monochrome text, whose screen memory lies at B000 instead of B800; DoorDefaults has
  // to look at the mode again to notice the change.
  console.video_mode = 7;
  DoorDefaults();
  EXPECT_EQ(DoorSession.VideoSegment, 0xB000);
  EXPECT_EQ(DoorSession.UserName.str(), "Unknown");
  EXPECT_EQ(DoorSession.MinutesLeft, 30);
}

}  // namespace

}  // namespace door
