// SPDX-License-Identifier: GPL-3.0-or-later
// The three drop-file readers against real-looking and broken files.
#include <string>
#include <vector>

#include "door/session.h"
#include "tests/fakes/host_drive_files.h"
#include "tests/unit/door/door_fixture.h"

namespace {

class DropFiles : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    platform::TheMachine().files = &files;
  }
  void TearDown() override {
    platform::TheMachine().files = nullptr;
    DoorTest::TearDown();
  }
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
    lines[17] = "3420";
    lines[18] = "57";
    lines[19] = "GR";
    lines[21] = "N";
    return lines;
  }
  // An EXITINFO.BBS record of `size` bytes with the caller's name and ANSI flag.
  static std::string Exitinfo(std::size_t size, const std::string& name, bool ansi) {
    std::string record(size, '\0');
    record[241] = static_cast<char>(name.size());
    record.replace(242, name.size(), name);
    const std::size_t flag = size == 2363 ? 675 : 360;
    if (ansi && flag < size) record[flag] = 0x08;
    return record;
  }

  HostDriveFiles files;
};

TEST_F(DropFiles, DorinfoRealLooking) {
  files.WriteHostFile("DORINFO1.DEF", Lines(Dorinfo()));
  ASSERT_TRUE(ReadDorinfo("C:\\DORINFO1.DEF"));
  EXPECT_EQ(DoorSession.PortIndex, 1);
  EXPECT_EQ(DoorSession.BaudRate, 14400);
  EXPECT_EQ(DoorSession.FirstName.str(), "JOHN");
  EXPECT_EQ(DoorSession.LastName.str(), "DOE");
  EXPECT_EQ(DoorSession.UserName.str(), "JOHN DOE");
  EXPECT_EQ(DoorSession.GraphicsMode, 2);
  EXPECT_EQ(DoorSession.MinutesLeft, 45);
  EXPECT_EQ(DoorSession.NodeNumber, 0);
}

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
      {5, "2400", 1, 0, 2, 45, "JOHN DOE"},                 // no space: local
      {5, "FAST BAUD", 1, 0, 2, 45, "JOHN DOE"},            // not a number: local
      {5, "0000014400 BAUD", 1, 14400, 2, 45, "JOHN DOE"},  // leading zeros are a number
      {5, "99999999999 BAUD", 1, 0, 2, 45, "JOHN DOE"},     // beyond 32 bits: local
      {4, "COM0", -1, 14400, 2, 45, "JOHN DOE"},
      {4, "CO", -1, 14400, 2, 45, "JOHN DOE"},  // too short: no port
      {10, "0", 1, 14400, 1, 45, "JOHN DOE"},
      {10, "", 1, 14400, 2, 45, "JOHN DOE"},
      {8, "", 1, 14400, 2, 45, "JOHN"},
      {11, "abc", 1, 14400, 2, 0, "JOHN DOE"},  // broken number: the rest reads 0
      {11, "", 1, 14400, 2, 0, "JOHN DOE"},     // empty: takes line 12's number
      {12, "70000", 1, 14400, 2, 70000 & 0xFFFF, "JOHN DOE"},
      {7, nullptr, 1, 14400, 2, 0, ""},  // file ends after line 6
      {12, nullptr, 1, 14400, 2, 0, "JOHN DOE"},
  };
  for (const DorinfoCase& c : cases) {
    DoorDefaults();
    std::vector<std::string> lines = Dorinfo();
    if (c.value == nullptr)
      lines.resize(c.line - 1);
    else
      lines[c.line - 1] = c.value;
    files.WriteHostFile("DORINFO1.DEF", Lines(lines));
    ASSERT_TRUE(ReadDorinfo("C:\\DORINFO1.DEF"));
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
  ASSERT_TRUE(ReadDorinfo("C:\\DORINFO2.DEF"));
  EXPECT_EQ(DoorSession.UserName.str(), "JOHN DOE");
  EXPECT_EQ(DoorSession.MinutesLeft, 45);
}

TEST_F(DropFiles, DorinfoLongNamesAreCut) {
  std::vector<std::string> lines = Dorinfo();
  lines[6] = std::string(100, 'F');
  files.WriteHostFile("DORINFO1.DEF", Lines(lines));
  ASSERT_TRUE(ReadDorinfo("C:\\DORINFO1.DEF"));
  EXPECT_EQ(DoorSession.FirstName.str(), std::string(80, 'F'));
  EXPECT_EQ(DoorSession.UserName.str(), std::string(80, 'F'));  // the joined name is cut too
  EXPECT_EQ(DoorSession.MinutesLeft, 45);
}

TEST_F(DropFiles, MissingFileLeavesTheSessionAsItWas) {
  DoorSession.MinutesLeft = 77;
  EXPECT_FALSE(ReadDorinfo("C:\\NONE.DEF"));
  EXPECT_FALSE(ReadDoorSys("C:\\DOOR.SYS"));
  EXPECT_EQ(DoorSession.MinutesLeft, 77);
}

TEST_F(DropFiles, DoorSysRealLooking) {
  files.WriteHostFile("DOOR.SYS", Lines(DoorSys()));
  ASSERT_TRUE(ReadDoorSys("C:\\DOOR.SYS"));
  EXPECT_EQ(DoorSession.PortIndex, 1);
  EXPECT_EQ(DoorSession.BaudRate, 38400);
  EXPECT_EQ(DoorSession.NodeNumber, 3);
  EXPECT_EQ(DoorSession.LockedBaud, 115200);
  EXPECT_EQ(DoorSession.UserName.str(), "JANE Q PUBLIC");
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
      {1, "COM2", 28, 57, 2, "JANE", "Q PUBLIC"},  // no colon: the M is the digit
      {1, "C", -1, 57, 2, "JANE", "Q PUBLIC"},    {20, "NG", 1, 57, 1, "JANE", "Q PUBLIC"},
      {20, "NGX", 1, 57, 2, "JANE", "Q PUBLIC"},  {10, "SYSOP", 1, 57, 2, "SYSOP", ""},
      {15, "high", 1, 0, 2, "JANE", "Q PUBLIC"},  // broken number: later lines empty
      {18, "", 1, 0, 2, "JANE", "Q PUBLIC"},      // empty number line takes line 19's
      {6, "", 1, 57, 2, "JANE", "Q PUBLIC"},      // empty character line
  };
  for (const DoorSysCase& c : cases) {
    DoorDefaults();
    std::vector<std::string> lines = DoorSys();
    lines[c.line - 1] = c.value;
    files.WriteHostFile("DOOR.SYS", Lines(lines));
    ASSERT_TRUE(ReadDoorSys("C:\\DOOR.SYS"));
    const std::string label = std::to_string(c.line) + ":" + c.value;
    EXPECT_EQ(DoorSession.PortIndex, c.port) << label;
    EXPECT_EQ(DoorSession.MinutesLeft, c.minutes) << label;
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics) << label;
    EXPECT_EQ(DoorSession.FirstName.str(), c.first) << label;
    EXPECT_EQ(DoorSession.LastName.str(), c.last) << label;
  }
}

TEST_F(DropFiles, ExitinfoBothLayouts) {
  std::vector<std::string> dorinfo = Dorinfo();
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
    ASSERT_TRUE(ReadExitinfo("C:\\EXITINFO.BBS"));
    EXPECT_EQ(DoorSession.UserName.str(), "ALICE B SMITH");
    EXPECT_EQ(DoorSession.FirstName.str(), "ALICE");
    EXPECT_EQ(DoorSession.LastName.str(), "B SMITH");
    EXPECT_EQ(DoorSession.GraphicsMode, c.graphics) << c.size << c.ansi;
    EXPECT_EQ(DoorSession.BaudRate, 14400);
    EXPECT_EQ(DoorSession.MinutesLeft, 45);
  }
  // The 2,363-byte layout's flag is not at 360.
  std::string record = Exitinfo(2363, "X", false);
  record[360] = 0x08;
  files.WriteHostFile("EXITINFO.BBS", record);
  DoorDefaults();
  ReadExitinfo("C:\\EXITINFO.BBS");
  EXPECT_EQ(DoorSession.GraphicsMode, 1);
}

TEST_F(DropFiles, ExitinfoNameWithoutSpaceAndCutName) {
  files.WriteHostFile("DORINFO1.DEF", Lines(Dorinfo()));
  files.WriteHostFile("EXITINFO.BBS", Exitinfo(1868, "ZORRO", true));
  ASSERT_TRUE(ReadExitinfo("C:\\EXITINFO.BBS"));
  EXPECT_EQ(DoorSession.FirstName.str(), "");
  EXPECT_EQ(DoorSession.LastName.str(), "ZORRO");
  std::string record = Exitinfo(1868, "", true);
  record[241] = static_cast<char>(200);  // longer than the field: 35 characters
  record.replace(242, 40, std::string(40, 'N'));
  files.WriteHostFile("EXITINFO.BBS", record);
  ASSERT_TRUE(ReadExitinfo("C:\\EXITINFO.BBS"));
  EXPECT_EQ(DoorSession.UserName.str(), std::string(35, 'N'));
}

TEST_F(DropFiles, ShortExitinfoEndsWith100) {
  files.WriteHostFile("DORINFO1.DEF", Lines(Dorinfo()));
  files.WriteHostFile("EXITINFO.BBS", Exitinfo(1000, "SHORT", true));
  EXPECT_EQ(ExitCodeOf([] { ReadExitinfo("C:\\EXITINFO.BBS"); }), 100);
}

TEST_F(DropFiles, ExitinfoWithoutDorinfoBesideIt) {
  files.WriteHostFile("EXITINFO.BBS", Exitinfo(1868, "A B", false));
  ASSERT_TRUE(ReadExitinfo("C:\\EXITINFO.BBS"));
  EXPECT_EQ(DoorSession.UserName.str(), "A B");
  EXPECT_EQ(DoorSession.BaudRate, 0);
  EXPECT_FALSE(ReadExitinfo("C:\\NOWHERE\\EXITINFO.BBS"));
}

TEST_F(DropFiles, BinaryGarbageReadsWithoutHarm) {
  std::string garbage;
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  for (const char* name : {"DORINFO1.DEF", "DOOR.SYS"}) {
    DoorDefaults();
    files.WriteHostFile(name, garbage);
    const std::string path = std::string("C:\\") + name;
    EXPECT_TRUE(ReadDorinfo(path));
    EXPECT_TRUE(ReadDoorSys(path));
    EXPECT_LE(DoorSession.UserName.size(), 80u);
  }
}

}  // namespace
