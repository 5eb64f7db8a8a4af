// SPDX-License-Identifier: GPL-3.0-or-later
// The drop-file readers against real-looking and broken files, read into the session.
#include "door/drop_files.h"

#include <string>
#include <vector>

#include "door/session.h"
#include "platform/files.h"
#include "tests/fakes/host_drive_files.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

// Puts a fake host drive into the machine beside the other fakes: a file written by its bare host
// name is read back under C:\, so WriteHostFile("DOOR.SYS") serves "C:\\DOOR.SYS". Reader results
// reach DoorSession only through Applied.
class DropFiles : public DoorTest {
 protected:
  // The base goes first because it copies the machine before changing it. With files set earlier,
  // that copy would hold a pointer into this fixture, and TearDown would put it back for the next
  // test.
  void SetUp() override {
    DoorTest::SetUp();
    platform::TheMachine().files = &files;
  }
  // The base then restores the whole machine from its copy, so files ends as whatever it was
  // before SetUp.
  void TearDown() override {
    platform::TheMachine().files = nullptr;
    DoorTest::TearDown();
  }
  // The terminator follows the last line too, and an empty string still makes a line: {"A", ""}
  // with "\n" gives "A\n\n". An empty line and a missing line are therefore different inputs.
  static std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
  }
  // A DORINFO1.DEF with one line replaced (1-based), or cut after `count` lines.
  static std::vector<std::string> Dorinfo() {
    return {"Torban Demo BBS", "SAM", "SYSOP", "COM2", "14400 BAUD,N,8,1", "0", "JOHN", "DOE",
            "Springfield, IL", "1",   "100",   "45"};
  }
  static std::vector<std::string> DoorSys() {
    // Lines not set below stay "0" so that they still read as numbers; a broken number would empty
    // every line after it. Shifting an index here moves the 1-based line numbers that the case
    // tables use.
    std::vector<std::string> lines(52, "0");
    lines[0] = "COM2:";
    lines[1] = "38400";
    lines[2] = "8";
    lines[3] = "3";
    lines[4] = "115200";
    lines[5] = lines[6] = lines[7] = lines[8] = "Y";
    lines[9] = "JANE Q PUBLIC";
    lines[10] = "Springfield";
    lines[13] = "SECRET";
    lines[16] = "12/01/26";
    // 3420 is 57 times 60: this line gives the time left in seconds, the next one in minutes. The
    // session's 57 comes from the minutes.
    lines[17] = "3420";
    lines[18] = "57";
    lines[19] = "GR";
    lines[21] = "N";
    return lines;
  }
  // An EXITINFO.BBS record of `size` bytes with the caller's name and ANSI flag.
  static std::string Exitinfo(std::size_t size, const std::string& name, bool ansi) {
    // The size must be at least 242, or the replace below throws. As replace swaps equal lengths,
    // the record keeps its size, which is what tells the two layouts apart.
    std::string record(size, '\0');
    // The name is a Pascal string: a length byte at 241, then the characters from 242 on.
    record[241] = static_cast<char>(name.size());
    record.replace(242, name.size(), name);
    // The 2,363-byte layout has its flag byte at 675, any other size at 360. ANSI is bit 0x08 of
    // that byte, and the size check below keeps the write inside a short record.
    const std::size_t flag = size == 2363 ? 675 : 360;
    if (ansi && flag < size) record[flag] = 0x08;
    return record;
  }

  // What a reader read, taken into the session; whether it read anything.
  static bool Applied(const platform::DosResult<DropFile>& read) {
    // Value is taken only from a successful read, so a failed one leaves the session untouched.
    if (read.Ok()) ApplyDropFile(read.Value());
    return read.Ok();
  }

  HostDriveFiles files;
};

TEST_F(DropFiles, DorinfoRealLooking) {
  files.WriteHostFile("DORINFO1.DEF", Lines(Dorinfo()));
  ASSERT_TRUE(Applied(ReadDorinfo("C:\\DORINFO1.DEF")));
  EXPECT_EQ(DoorSession.PortIndex, 1);
  EXPECT_EQ(DoorSession.BaudRate, 14400);
  EXPECT_EQ(DoorSession.FirstName.str(), "JOHN");
  EXPECT_EQ(DoorSession.LastName.str(), "DOE");
  EXPECT_EQ(DoorSession.UserName.str(), "JOHN DOE");
  EXPECT_EQ(DoorSession.GraphicsMode, 2);
  EXPECT_EQ(DoorSession.MinutesLeft, 45);
  EXPECT_EQ(DoorSession.NodeNumber, 0);
}

// One change to the Dorinfo() lines and the session expected from it. A port of -1 means none, a
// baud of 0 a local session.
struct DorinfoCase {
  int line;           // 1-based line to replace; 0: none
  const char* value;  // the new line; nullptr: the file ends before this line
  int16_t port;
  int32_t baud;
  uint8_t graphics;
  uint16_t minutes;
  const char* user;
};

TEST_F(DropFiles, DorinfoLineRules) {
  const DorinfoCase cases[] = {
      {5, "0 BAUD,N,8,1", 1, 0, 2, 45, "JOHN DOE"},
      {5, "57600", 1, 57600, 2, 45, "JOHN DOE"},  // digits alone: that speed
      {5, "0", 1, 0, 2, 45, "JOHN DOE"},
      {5, "LOCAL", 1, 0, 2, 45, "JOHN DOE"},  // no digits: local
      {5, "", 1, 0, 2, 45, "JOHN DOE"},
      {5, "FAST BAUD", 1, 0, 2, 45, "JOHN DOE"},            // not a number: local
      {5, "2400BAUD", 1, 0, 2, 45, "JOHN DOE"},             // not digits alone: local
      {5, "0000014400 BAUD", 1, 14400, 2, 45, "JOHN DOE"},  // leading zeros are a number
      {5, "99999999999 BAUD", 1, 0, 2, 45, "JOHN DOE"},     // beyond 32 bits: local
      {4, "COM0", -1, 14400, 2, 45, "JOHN DOE"},
      {4, "CO", -1, 14400, 2, 45, "JOHN DOE"},  // too short: no port
      {10, "0", 1, 14400, 1, 45, "JOHN DOE"},
      {10, "", 1, 14400, 2, 45, "JOHN DOE"},
      {8, "", 1, 14400, 2, 45, "JOHN"},
      {11, "abc", 1, 14400, 2, 0, "JOHN DOE"},        // broken number: the rest reads 0
      {11, "", 1, 14400, 2, 0, "JOHN DOE"},           // empty: takes line 12's number
      {12, "70000", 1, 14400, 2, 65535, "JOHN DOE"},  // beyond 16 bits: the most, no wrap
      {12, "-5", 1, 14400, 2, 0, "JOHN DOE"},         // negative: none left
      {7, nullptr, 1, 14400, 2, 0, ""},               // file ends after line 6
      {12, nullptr, 1, 14400, 2, 0, "JOHN DOE"},
  };
  for (const DorinfoCase& c : cases) {
    // Starts each case from the defaults, so that a value left by the previous case cannot pass
    // for one just read.
    DoorDefaults();
    std::vector<std::string> lines = Dorinfo();
    if (c.value == nullptr)
      lines.resize(c.line - 1);
    else
      lines[c.line - 1] = c.value;
    files.WriteHostFile("DORINFO1.DEF", Lines(lines));
    ASSERT_TRUE(Applied(ReadDorinfo("C:\\DORINFO1.DEF")));
    // Adding a null pointer to a string is undefined, so the cut cases are labelled "end".
    const std::string label = std::to_string(c.line) + ":" + (c.value ? c.value : "end");
    EXPECT_EQ(DoorSession.PortIndex, c.port) << label;
    EXPECT_EQ(DoorSession.BaudRate, c.baud) << label;
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics) << label;
    EXPECT_EQ(DoorSession.MinutesLeft, c.minutes) << label;
    EXPECT_EQ(DoorSession.UserName.str(), c.user) << label;
  }
}

TEST_F(DropFiles, DorinfoWithUnixLineEndsAndCtrlZ) {
  files.WriteHostFile("DORINFO2.DEF", Lines(Dorinfo(), "\n") +
                                          "\x1A"
                                          "garbage");
  ASSERT_TRUE(Applied(ReadDorinfo("C:\\DORINFO2.DEF")));
  EXPECT_EQ(DoorSession.UserName.str(), "JOHN DOE");
  EXPECT_EQ(DoorSession.MinutesLeft, 45);
}

TEST_F(DropFiles, DorinfoLongNamesAreCut) {
  std::vector<std::string> lines = Dorinfo();
  lines[6] = std::string(100, 'F');
  files.WriteHostFile("DORINFO1.DEF", Lines(lines));
  ASSERT_TRUE(Applied(ReadDorinfo("C:\\DORINFO1.DEF")));
  EXPECT_EQ(DoorSession.FirstName.str(), std::string(80, 'F'));
  EXPECT_EQ(DoorSession.UserName.str(), std::string(80, 'F'));  // the joined name is cut too
  EXPECT_EQ(DoorSession.MinutesLeft, 45);
}

// Setting 77 first makes a reset by a failed read visible, which an unchanged default would not.
TEST_F(DropFiles, MissingFileLeavesTheSessionAsItWas) {
  DoorSession.MinutesLeft = 77;
  EXPECT_FALSE(Applied(ReadDorinfo("C:\\NONE.DEF")));
  EXPECT_FALSE(Applied(ReadDoorSys("C:\\DOOR.SYS")));
  EXPECT_EQ(DoorSession.MinutesLeft, 77);
}

TEST_F(DropFiles, DoorSysRealLooking) {
  files.WriteHostFile("DOOR.SYS", Lines(DoorSys()));
  ASSERT_TRUE(Applied(ReadDoorSys("C:\\DOOR.SYS")));
  EXPECT_EQ(DoorSession.PortIndex, 1);
  EXPECT_EQ(DoorSession.BaudRate, 38400);
  EXPECT_EQ(DoorSession.NodeNumber, 3);
  EXPECT_EQ(DoorSession.LockedBaud, 115200);
  EXPECT_EQ(DoorSession.UserName.str(), "JANE Q PUBLIC");
  // The full name is split at its first space, so everything after JANE, the middle initial
  // included, is the last name.
  EXPECT_EQ(DoorSession.FirstName.str(), "JANE");
  EXPECT_EQ(DoorSession.LastName.str(), "Q PUBLIC");
  EXPECT_EQ(DoorSession.MinutesLeft, 57);
  EXPECT_EQ(DoorSession.GraphicsMode, 2);
}

struct DoorSysCase {
  int line;
  const char* value;
  int16_t port;
  uint16_t minutes;
  uint8_t graphics;
  const char* first;
  const char* last;
};

TEST_F(DropFiles, DoorSysLineRules) {
  const DoorSysCase cases[] = {
      {1, "COM2", 1, 57, 2, "JANE", "Q PUBLIC"},  // no colon, as WWIV writes it
      {1, "COM1", 0, 57, 2, "JANE", "Q PUBLIC"},   {1, "COM0", -1, 57, 2, "JANE", "Q PUBLIC"},
      {1, "COM0:", -1, 57, 2, "JANE", "Q PUBLIC"}, {1, "", -1, 57, 2, "JANE", "Q PUBLIC"},
      {1, ":", -1, 57, 2, "JANE", "Q PUBLIC"},     {20, "NG", 1, 57, 1, "JANE", "Q PUBLIC"},
      {20, "NGX", 1, 57, 2, "JANE", "Q PUBLIC"},   {10, "SYSOP", 1, 57, 2, "SYSOP", ""},
      {15, "high", 1, 0, 2, "JANE", "Q PUBLIC"},  // broken number: later lines empty
      {18, "", 1, 0, 2, "JANE", "Q PUBLIC"},      // empty number line takes line 19's
      {6, "", 1, 57, 2, "JANE", "Q PUBLIC"},      // empty character line
  };
  for (const DoorSysCase& c : cases) {
    DoorDefaults();
    std::vector<std::string> lines = DoorSys();
    lines[c.line - 1] = c.value;
    files.WriteHostFile("DOOR.SYS", Lines(lines));
    ASSERT_TRUE(Applied(ReadDoorSys("C:\\DOOR.SYS")));
    const std::string label = std::to_string(c.line) + ":" + c.value;
    EXPECT_EQ(DoorSession.PortIndex, c.port) << label;
    EXPECT_EQ(DoorSession.MinutesLeft, c.minutes) << label;
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics) << label;
    EXPECT_EQ(DoorSession.FirstName.str(), c.first) << label;
    EXPECT_EQ(DoorSession.LastName.str(), c.last) << label;
  }
}

// DOOR32.SYS as the hosts write it: Synchronet (CR LF, the socket handle), Mystic (its
// socket handle) and ENiGMA's (LF, no handle: the line is the sysop's COM1 setting).
struct Door32Case {
  const char* label;
  std::vector<std::string> lines;
  const char* end;
  int32_t baud;
  int16_t port;
  // What the fake system should have been given: COM number, handle and whether the line is
  // telnet. An empty value means that nothing was handed over.
  FakeSystem::HandedLine handed;
  const char* user;
  const char* first;
  const char* last;
  uint16_t minutes;
  uint8_t graphics;
  uint8_t node;
};

TEST_F(DropFiles, Door32SysAsHostsWriteIt) {
  const Door32Case cases[] = {
      {"synchronet",
       {"2", "1234", "38400", "Synchronet 3.19c", "7", "Jane Q Public", "JQP", "90", "61", "1",
        "3"},
       "\r\n",
       38400,
       0,
       {1, 1234, true},
       "Jane Q Public",
       "Jane",
       "Q Public",
       61,
       2,
       3},
      {"mystic",
       {"2", "868", "115200", "Mystic 1.12 A48", "1", "Sysop Sam", "Sam", "255", "999", "1", "1"},
       "\r\n",
       115200,
       0,
       {1, 868, true},
       "Sysop Sam",
       "Sysop",
       "Sam",
       999,
       2,
       1},
      {"enigma",
       {"2", "-1", "115200", "ENiGMA Demo", "12", "", "neon", "10", "45", "1", "2"},
       "\n",
       115200,
       0,
       {1, -1, true},
       "neon",
       "neon",
       "",
       45,
       2,
       2},
      {"serial",
       {"1", "5", "14400", "Old BBS", "1", "A B", "ab", "10", "20", "4", "1"},
       "\r\n",
       14400,
       0,
       {1, 5, false},
       "A B",
       "A",
       "B",
       20,
       2,
       1},
      {"local",
       {"0", "0", "0", "BBS", "1", "Sys Op", "", "255", "60", "0", "1"},
       "\r\n",
       0,
       -1,
       {},
       "Sys Op",
       "Sys",
       "Op",
       60,
       1,
       1},
      // A remote comm type is a caller even when no speed is written.
      {"no speed",
       {"2", "9", "0", "BBS", "1", "X", "", "1", "5", "2", "1"},
       "\n",
       38400,
       0,
       {1, 9, true},
       "X",
       "X",
       "",
       5,
       2,
       1},
      // Avatar, RIP and Max Graphics terminals understand ANSI; an empty line is ANSI too.
      {"rip",
       {"2", "9", "2400", "BBS", "1", "X", "", "1", "5", "3", "1"},
       "\n",
       2400,
       0,
       {1, 9, true},
       "X",
       "X",
       "",
       5,
       2,
       1},
      {"no emulation",
       {"2", "9", "2400", "BBS", "1", "X", "", "1", "5", "", "1"},
       "\n",
       2400,
       0,
       {1, 9, true},
       "X",
       "X",
       "",
       5,
       2,
       1},
      // Neither name: the default stays; a file cut short leaves the rest at their reads.
      {"no names",
       {"2", "9", "2400", "BBS", "1", "", "", "1", "5", "1", "4"},
       "\n",
       2400,
       0,
       {1, 9, true},
       "Unknown",
       "",
       "",
       5,
       2,
       4},
      {"cut short",
       {"2", "9", "2400", "BBS", "1", "Ann Lee"},
       "\n",
       2400,
       0,
       {1, 9, true},
       "Ann Lee",
       "Ann",
       "Lee",
       0,
       2,
       0},
      // A broken number reads 0 and every later line empty: here a local session.
      {"broken type",
       {"telnet", "9", "2400", "BBS", "1", "Ann Lee", "", "1", "5", "1", "4"},
       "\n",
       0,
       -1,
       {},
       "Unknown",
       "",
       "",
       0,
       2,
       0},
  };
  for (const Door32Case& c : cases) {
    DoorDefaults();
    // DoorDefaults resets the session, while this record lives in the fake system. Without
    // clearing it, the "local" case would still show COM1 from "serial" before it.
    system.handed_line = {};
    files.WriteHostFile("DOOR32.SYS", Lines(c.lines, c.end));
    ASSERT_TRUE(Applied(ReadDoor32Sys("C:\\DOOR32.SYS"))) << c.label;
    EXPECT_EQ(DoorSession.BaudRate, c.baud) << c.label;
    EXPECT_EQ(DoorSession.PortIndex, c.port) << c.label;
    EXPECT_EQ(system.handed_line.com_number, c.handed.com_number) << c.label;
    EXPECT_EQ(system.handed_line.handle, c.handed.handle) << c.label;
    EXPECT_EQ(system.handed_line.telnet, c.handed.telnet) << c.label;
    EXPECT_EQ(DoorSession.UserName.str(), c.user) << c.label;
    EXPECT_EQ(DoorSession.FirstName.str(), c.first) << c.label;
    EXPECT_EQ(DoorSession.LastName.str(), c.last) << c.label;
    EXPECT_EQ(DoorSession.MinutesLeft, c.minutes) << c.label;
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics) << c.label;
    EXPECT_EQ(DoorSession.NodeNumber, c.node) << c.label;
  }
}

TEST_F(DropFiles, Door32SysMissingHandsNothingOver) {
  DoorSession.MinutesLeft = 77;
  EXPECT_FALSE(Applied(ReadDoor32Sys("C:\\DOOR32.SYS")));
  EXPECT_EQ(DoorSession.MinutesLeft, 77);
  EXPECT_EQ(system.handed_line.com_number, 0);
}

// Numbers the session keeps in 16 or 8 bits never wrap into a large value: a negative
// count reads 0, one beyond the field the field's most.
TEST_F(DropFiles, CountsSaturateInsteadOfWrapping) {
  // Plain narrowing would turn -5 into 65531 minutes, 99999 into 34463 and node 300 into 44. The
  // last two rows use the ends of the 32-bit range.
  struct Case {
    const char* minutes;
    const char* node;
    uint16_t minutes_left;
    uint8_t node_number;
  } cases[] = {
      {"57", "3", 57, 3},
      {"-5", "-1", 0, 0},
      {"99999", "300", 65535, 255},
      {"65535", "255", 65535, 255},
      {"2147483647", "65536", 65535, 255},
      {"-2147483648", "-256", 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> door_sys = DoorSys();
    door_sys[18] = c.minutes;
    door_sys[3] = c.node;
    files.WriteHostFile("DOOR.SYS", Lines(door_sys));
    const std::vector<std::string> door32 = {"2", "9", "2400",    "BBS", "1",   "X",
                                             "",  "1", c.minutes, "1",   c.node};
    files.WriteHostFile("DOOR32.SYS", Lines(door32));
    for (const char* path : {"C:\\DOOR.SYS", "C:\\DOOR32.SYS"}) {
      // The result is checked without applying it, so the limits must already hold in the DropFile
      // the reader returns.
      const platform::DosResult<DropFile> read =
          DropFileKindOf(path) == DropFileKind::DoorSys ? ReadDoorSys(path) : ReadDoor32Sys(path);
      ASSERT_TRUE(read.Ok()) << path;
      EXPECT_EQ(read.Value().MinutesLeft, c.minutes_left) << path << " " << c.minutes;
      EXPECT_EQ(read.Value().NodeNumber, c.node_number) << path << " " << c.node;
    }
  }
}

// Line 10 of DOOR32.SYS as its number or as the emulation's word, as Maximus writes it.
TEST_F(DropFiles, Door32SysEmulationAsNumberOrWord) {
  // Only 0 and the whole word ASCII, in any letter case, give mode 1. ASCIIX and the empty line
  // fall to ANSI, mode 2.
  const std::pair<const char*, uint8_t> cases[] = {
      {"0", 1},    {"1", 2},    {"ASCII", 1},  {"ascii", 1},  {"Ascii", 1},
      {"ANSI", 2}, {"ansi", 2}, {"AVATAR", 2}, {"Avatar", 2}, {"RIP", 2},
      {"rip", 2},  {"", 2},     {"ASCIIX", 2}, {"4", 2},
  };
  for (const auto& [emulation, graphics] : cases) {
    files.WriteHostFile("DOOR32.SYS",
                        Lines({"2", "9", "2400", "BBS", "1", "X", "", "1", "5", emulation, "1"}));
    const platform::DosResult<DropFile> read = ReadDoor32Sys("C:\\DOOR32.SYS");
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.Value().GraphicsMode, graphics) << emulation;
  }
}

TEST_F(DropFiles, ExitinfoBothLayouts) {
  std::vector<std::string> dorinfo = Dorinfo();
  // DORINFO1.DEF now asks for mode 1, so a 2 below can come only from the flag in EXITINFO.BBS.
  // Speed and minutes still come from the DORINFO1.DEF beside it: 14400 and 45.
  dorinfo[9] = "0";  // ASCII in DORINFO1.DEF
  files.WriteHostFile("DORINFO1.DEF", Lines(dorinfo));
  struct {
    std::size_t size;
    bool ansi;
    uint8_t graphics;
  } cases[] = {{2363, true, 2}, {2363, false, 1}, {1868, true, 2}, {2000, true, 2}};
  for (auto c : cases) {
    DoorDefaults();
    files.WriteHostFile("EXITINFO.BBS", Exitinfo(c.size, "ALICE B SMITH", c.ansi));
    ASSERT_TRUE(Applied(ReadExitinfo("C:\\EXITINFO.BBS")));
    EXPECT_EQ(DoorSession.UserName.str(), "ALICE B SMITH");
    EXPECT_EQ(DoorSession.FirstName.str(), "ALICE");
    EXPECT_EQ(DoorSession.LastName.str(), "B SMITH");
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics) << c.size << c.ansi;
    EXPECT_EQ(DoorSession.BaudRate, 14400);
    EXPECT_EQ(DoorSession.MinutesLeft, 45);
  }
  // The 2,363-byte layout's flag is not at 360.
  std::string record = Exitinfo(2363, "X", false);
  // Sets the other layout's flag position while 675 stays clear, so a reader that ignored the
  // record size would report 2.
  record[360] = 0x08;
  files.WriteHostFile("EXITINFO.BBS", record);
  DoorDefaults();
  Applied(ReadExitinfo("C:\\EXITINFO.BBS"));
  EXPECT_EQ(DoorSession.GraphicsMode, 1);
}

TEST_F(DropFiles, ExitinfoNameWithoutSpaceAndCutName) {
  files.WriteHostFile("DORINFO1.DEF", Lines(Dorinfo()));
  files.WriteHostFile("EXITINFO.BBS", Exitinfo(1868, "ZORRO", true));
  ASSERT_TRUE(Applied(ReadExitinfo("C:\\EXITINFO.BBS")));
  // A name without a space is a last name here, while DOOR.SYS makes it the first name. The JOHN
  // of DORINFO1.DEF must not remain either.
  EXPECT_EQ(DoorSession.FirstName.str(), "");
  EXPECT_EQ(DoorSession.LastName.str(), "ZORRO");
  std::string record = Exitinfo(1868, "", true);
  // As a signed char 200 is -56, so the length has to be read as unsigned before it is limited.
  // Forty letters are written, five more than the field holds, so reading past it would show.
  record[241] = static_cast<char>(200);  // longer than the field: 35 characters
  record.replace(242, 40, std::string(40, 'N'));
  files.WriteHostFile("EXITINFO.BBS", record);
  ASSERT_TRUE(Applied(ReadExitinfo("C:\\EXITINFO.BBS")));
  EXPECT_EQ(DoorSession.UserName.str(), std::string(35, 'N'));
}

// 1,000 bytes is less than the 1,868 of the smaller layout. ReadExitinfo reports this as an error
// value, and ReadDropFile turns it into the end of the door, which ExitCodeOf catches.
TEST_F(DropFiles, ShortExitinfoEndsWith100) {
  files.WriteHostFile("DORINFO1.DEF", Lines(Dorinfo()));
  files.WriteHostFile("EXITINFO.BBS", Exitinfo(1000, "SHORT", true));
  EXPECT_EQ(ReadExitinfo("C:\\EXITINFO.BBS").Error(), platform::kDosReadFault);
  EXPECT_EQ(ExitCodeOf([] { ReadDropFile("C:\\EXITINFO.BBS"); }), 100);
}

// Without DORINFO1.DEF the read still succeeds, with the name from the record and speed 0, a local
// session. Only a missing EXITINFO.BBS makes it fail.
TEST_F(DropFiles, ExitinfoWithoutDorinfoBesideIt) {
  files.WriteHostFile("EXITINFO.BBS", Exitinfo(1868, "A B", false));
  ASSERT_TRUE(Applied(ReadExitinfo("C:\\EXITINFO.BBS")));
  EXPECT_EQ(DoorSession.UserName.str(), "A B");
  EXPECT_EQ(DoorSession.BaudRate, 0);
  EXPECT_FALSE(Applied(ReadExitinfo("C:\\NOWHERE\\EXITINFO.BBS")));
}

TEST_F(DropFiles, BinaryGarbageReadsWithoutHarm) {
  std::string garbage;
  // As 131 is odd, each run of 256 bytes holds every byte value once, NUL, CR, LF and Ctrl-Z among
  // them, and the data is the same on every run. It begins 7, 138, 13.
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  for (const char* name : {"DORINFO1.DEF", "DOOR.SYS"}) {
    DoorDefaults();
    files.WriteHostFile(name, garbage);
    const std::string path = std::string("C:\\") + name;
    // Both readers get the same bytes whatever the file is called. Garbage still counts as a
    // successful read; what must hold is the 80-character limit of the name.
    EXPECT_TRUE(Applied(ReadDorinfo(path)));
    EXPECT_TRUE(Applied(ReadDoorSys(path)));
    EXPECT_LE(DoorSession.UserName.size(), 80u);
  }
}

}  // namespace

}  // namespace door
