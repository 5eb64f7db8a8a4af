// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/notices.h"
#include "app/program_flow.h"
#include "tests/fakes/host_drive_files.h"
#include "tests/unit/app/app_fixture.h"

namespace {

// The nothrow allocation that is to fail, counted from 1; 0 when none.
int fail_allocation = 0;

}  // namespace

// The catalogue allocates its entries with nothrow new; this lets a test make one fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // With fail_allocation at 3, the first two calls lower it to 2 and 1 and go on to allocate; the
  // third brings it to 0 and gets null. It then stays at 0, so exactly one allocation fails and
  // later ones succeed again.
  if (fail_allocation > 0 && --fail_allocation == 0) return nullptr;
  // The function is noexcept, so an exception from the ordinary operator new has to end here as a
  // null pointer; one that escaped would terminate the test program.
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace app {
namespace {

namespace fs = std::filesystem;

// Gives each test a drive C: that lies in a host directory and an empty catalogue. AreaTable,
// FileTable, their counts and LogPath are globals, so whatever one test leaves in them would be
// seen by the next unless it is cleared here.
class CatalogueTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Set after the base set-up, so that this drive is the one in force when the test body runs.
    platform::TheMachine().files = &files;
    system.parameters = {"DORINFO1.DEF"};
    LogPath = "";
    ReleaseCatalogue();
  }
  void TearDown() override {
    // A countdown that a test did not use up would otherwise strike a nothrow allocation in some
    // later test.
    fail_allocation = 0;
    AppTest::TearDown();
  }

  // Takes a path with forward slashes below the drive's root and makes the directories on the way.
  // Binary mode keeps the CR LF pairs as given, and the temporary stream is closed at the end of
  // its statement, so the file is complete before the door reads it.
  void Write(const std::string& relative, const std::string& contents) {
    fs::path path = fs::path(files.Root()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  // An empty dir means the root of the drive. The name must then go without a leading slash, since
  // joining fs::path with an absolute path drops the part before it.
  void Pictures(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) Write(dir.empty() ? name : dir + "/" + name, "GIF89a");
  }
  // The configuration: three header lines, the protocol driver, then the body.
  void Config(const std::string& body) { Write("TORBAN.CFG", "h1\r\nh2\r\nh3\r\nDSZ\r\n" + body); }

  // The notices on the local screen, oldest first.
  std::vector<std::string> Notices() const {
    std::vector<std::string> notices;
    for (int row = 1; row <= 24; ++row) {
      std::string text = Row(row);
      // The marker is three bytes, a blank, 0xFE and a blank, which is what substr(3) takes off.
      // Rows without it, such as titles or prompts, are passed over.
      if (text.rfind(" \xFE ", 0) == 0) notices.push_back(text.substr(3));
    }
    return notices;
  }
  // An area owns the entries from first to last, both included and counted from 1. An empty area
  // has last one below first, for example 5 and 4, so the loop does not run.
  std::vector<std::string> Names(int area) const {
    std::vector<std::string> names;
    for (int i = AreaTable[area].first; i <= AreaTable[area].last; ++i) {
      names.push_back(FileTable[i]->name.str());
    }
    return names;
  }

  HostDriveFiles files;
};

// After the first word and an optional /I switch, in either case, exactly one word must be left to
// name the configuration. With none, or with two as in "/I MY.CFG EXTRA", the default name is
// used. A name of 90 characters is cut to 80.
TEST(ConfigurationFile, ChosenFromTheCommandLine) {
  struct Case {
    std::vector<std::string> parameters;
    std::string file;
  } cases[] = {
      {{}, "TORBAN.CFG"},
      {{"DORINFO1.DEF"}, "TORBAN.CFG"},
      {{"DORINFO1.DEF", "C:\\BBS\\MY.CFG"}, "C:\\BBS\\MY.CFG"},
      {{"DORINFO1.DEF", "/I"}, "TORBAN.CFG"},
      {{"DORINFO1.DEF", "/I:3F8,4", "MY.CFG"}, "MY.CFG"},
      {{"DORINFO1.DEF", "MY.CFG", "EXTRA"}, "TORBAN.CFG"},
      {{"DORINFO1.DEF", "/I", "MY.CFG", "EXTRA"}, "TORBAN.CFG"},
      {{"DORINFO1.DEF", "/i:2F8,3,9600", "MY.CFG"}, "MY.CFG"},
      {{"DORINFO1.DEF", "/srv/bbs/MY.CFG"}, "/srv/bbs/MY.CFG"},  // a host path, not a switch
      {{"DORINFO1.DEF", std::string(90, 'X')}, std::string(80, 'X')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseConfigurationFile(c.parameters), c.file) << c.parameters.size() << " words";
  }
}

// Only blanks at the two ends go: the one between a and b stays, and so do tabs.
TEST(Trim, SpacesOnly) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\tx\t"), "\tx\t");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

// Entries are numbered through all areas, so "Before" holds 1, "Area" 2 to 9 and "After" 10. Bytes
// compare as unsigned, which puts 0xE9 last; "." is below "B", which puts A.GIF ahead of AB.GIF.
// The neighbours at 1 and 10 must not move.
TEST(SortArea, ByteOrderPrefixFirstStable) {
  BuildCatalogue({{"Before", {"Z.GIF"}},
                  {"Area", {"B.GIF", "\xE9.GIF", "A.GIF", "AB.GIF", "A", "a.gif", "B.GIF", ""}},
                  {"After", {"A.GIF"}}});
  // The two B.GIF entries have the same name, so only their addresses can show that the sort kept
  // their order.
  const FileEntry* first_b = FileTable[2];
  const FileEntry* second_b = FileTable[8];
  SortArea(AreaTable[2].first, AreaTable[2].last);
  std::vector<std::string> names;
  for (int i = 1; i <= FileCount; ++i) names.push_back(FileTable[i]->name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"Z.GIF", "", "A", "A.GIF", "AB.GIF", "B.GIF", "B.GIF",
                                             "a.gif", "\xE9.GIF", "A.GIF"}));
  EXPECT_EQ(FileTable[6], first_b);  // equal names keep their order
  EXPECT_EQ(FileTable[7], second_b);

  SortArea(3, 2);  // an empty range is left alone
  EXPECT_EQ(FileTable[2]->name, "");
  EXPECT_EQ(FileTable[3]->name, "A");
  // This test runs without the fixture, so it has to empty the global tables itself.
  ReleaseCatalogue();
}

// The first character of a body line selects its meaning, and a later command for the same letter
// replaces the earlier one. The 80-character cut counts the whole line: "#Z " takes 3 and leaves
// 77 of the z's, while "@", ten n's and the bar take 12 and leave 68 of the 75 p's.
TEST_F(CatalogueTest, LineRules) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::pair<std::string, std::string>> areas;  // name, path
    std::string x, y, z, log;
  } cases[] = {
      {"comments and empty lines", "; comment\r\n\r\nplain text\r\n", {}, "", "", "", ""},
      {"transfer commands",
       "#X sz -X *F\r\n#y sz --ymodem *F\r\n#Z first\r\n#z sz *F\r\n#Q x\r\n",
       {},
       "sz -X *F",
       "sz --ymodem *F",
       "sz *F",
       ""},
      {"a command without a space is the whole line", "#X\r\n", {}, "#X", "", "", ""},
      {"log path with its macros",
       "$C:\\LOGS\\NODE*N.LOG\r\n",
       {},
       "",
       "",
       "",
       "C:\\LOGS\\NODE3.LOG"},
      {"a line is cut at 80 characters",
       "#Z " + std::string(100, 'z') + "\r\n",
       {},
       "",
       "",
       std::string(77, 'z'),
       ""},
      {"area name and path",
       "@Some pictures|PICS\r\n@Slash|PICS\\\r\n",
       {{"Some pictures", "C:\\PICS\\"}, {"Slash", "C:\\PICS\\"}},
       "",
       "",
       "",
       ""},
      {"no bar: no name, the whole line as path",
       "@PICS\r\n",
       {{"", "C:\\@PICS\\"}},
       "",
       "",
       "",
       ""},
      {"empty path: the root", "@Root|\r\n", {{"Root", "\\"}}, "", "", "", ""},
      {"second bar belongs to the path", "@A|B|C\r\n", {{"A", "C:\\B|C\\"}}, "", "", "", ""},
      {"a long area line is cut at 80",
       "@" + std::string(10, 'n') + "|" + std::string(75, 'p') + "\r\n",
       {{std::string(10, 'n'), "C:\\" + std::string(68, 'p') + "\\"}},
       "",
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log path case expects *N to become this number, giving NODE3.LOG.
    door::DoorSession.NodeNumber = 3;
    LogPath = "";
    Config(c.body);
    ReadConfiguration();
    EXPECT_EQ(ProtocolDriver, "DSZ");
    ASSERT_EQ(AreaCount, c.areas.size());
    // The expected areas count from 0 and AreaTable from 1, hence a + 1.
    for (std::size_t a = 0; a < c.areas.size(); ++a) {
      EXPECT_EQ(AreaTable[a + 1].name, c.areas[a].first);
      EXPECT_EQ(AreaTable[a + 1].path, c.areas[a].second);
    }
    EXPECT_EQ(XmodemCommand, c.x);
    EXPECT_EQ(YmodemCommand, c.y);
    EXPECT_EQ(ZmodemCommand, c.z);
    EXPECT_EQ(LogPath, c.log);
    ReleaseCatalogue();
  }
}

TEST_F(CatalogueTest, HeaderLinesAndProtocolDriver) {
  Write("TORBAN.CFG", "h1\r\nh2\r\nh3\r\n  DSZ -m  \r\n");
  ReadConfiguration();
  EXPECT_EQ(ProtocolDriver, "  DSZ -m  ");  // as read, not trimmed
  EXPECT_EQ(AreaCount, 0);
  EXPECT_EQ(FileCount, 0);

  // Both lines look like areas and PICS holds a picture, yet they fall within the three header
  // lines and so are not taken as areas. The missing fourth line must also replace the driver left
  // by the first read with an empty one.
  Write("TORBAN.CFG", "@Header|PICS\r\n@Header|PICS\n");  // too short: lines 3 and 4 are empty
  Pictures("PICS", {"A.GIF"});
  ReadConfiguration();
  EXPECT_EQ(ProtocolDriver, "");
  EXPECT_EQ(AreaCount, 0);
}

TEST_F(CatalogueTest, DirectoryAreas) {
  Pictures("PICS", {"b.gif", "A.GIF", "C.GIF", "NOTE.TXT", "D.GIF.TXT"});
  // A directory whose name ends in .GIF, to show that the scan goes by name alone. D.GIF.TXT above
  // is the opposite case and is left out.
  fs::create_directories(fs::path(files.Root()) / "PICS" / "SUB.GIF");
  Pictures("OTHER", {"A.GIF"});
  Pictures("", {"ROOT.GIF"});
  Config("@First|PICS\r\n@Missing|NOWHERE\r\n*Second|OTHER.LST\r\n@Other|\\OTHER\r\n@Root|\r\n");
  ReadConfiguration();
  ASSERT_EQ(AreaCount, 5);
  // Subdirectories named like pictures count; host names in 8.3 form are shown upper-cased.
  EXPECT_EQ(Names(1), (std::vector<std::string>{"A.GIF", "B.GIF", "C.GIF", "SUB.GIF"}));
  EXPECT_EQ(Names(2), std::vector<std::string>{});
  // The first area took entries 1 to 4, so an empty one after it gets 5 and 4.
  EXPECT_EQ(AreaTable[2].first, 5);
  EXPECT_EQ(AreaTable[2].last, 4);
  EXPECT_EQ(Names(3), std::vector<std::string>{});         // list file missing: no pictures
  EXPECT_EQ(Names(4), std::vector<std::string>{"A.GIF"});  // same name, its own entry
  EXPECT_EQ(Names(5), std::vector<std::string>{"ROOT.GIF"});
  // Entry 5 is the A.GIF of OTHER: areas 2 and 3 are empty but still use up their numbers.
  EXPECT_EQ(FileTable[5]->area, 4);
  EXPECT_EQ(FileCount, 6);
  // "Second" is absent from the notices, because its list file could not be opened, while the
  // missing directory of "Missing" is still announced.
  EXPECT_EQ(Notices(),
            (std::vector<std::string>{"Searching for configuration", "Loading configuration",
                                      "Scanning area \"First\"", "Scanning area \"Missing\"",
                                      "Scanning area \"Other\"", "Scanning area \"Root\""}));
}

TEST_F(CatalogueTest, RelativeDirectoriesAreFixedToTheStartDirectory) {
  Pictures("DOOR/PICS", {"A.GIF"});
  Write("DOOR/PICKS.LST", "PICS\r\nA.GIF\r\n");
  Write("DOOR/TORBAN.CFG",
        "h\r\nh\r\nh\r\nDSZ\r\n$LOGS\\NODE*N.LOG\r\n@Pics|pics\r\n*Picks|PICKS.LST\r\n"
        "@Root|\\PICS\r\n"
        "@Long|" +
            std::string(74, 'x') + "\r\n");
  // Must come before the read: the configuration is found in the current directory, and the
  // relative paths are completed from it.
  ASSERT_EQ(files.ChangeDirectory("DOOR"), platform::kDosOk);
  ReadConfiguration();
  ASSERT_EQ(AreaCount, 4);
  EXPECT_EQ(AreaTable[1].path, "C:\\DOOR\\pics\\");  // the previews are built elsewhere
  EXPECT_EQ(Names(1), std::vector<std::string>{"A.GIF"});
  EXPECT_EQ(AreaTable[2].path, "C:\\DOOR\\PICS\\");
  EXPECT_EQ(AreaTable[3].path, "\\PICS\\");                   // already fixed to the drive's root
  EXPECT_EQ(AreaTable[4].path, std::string(74, 'x') + "\\");  // would not fit: as written
  // The log goes where the sysop meant, whatever the current directory is by then.
  EXPECT_EQ(LogPath,
            "C:\\DOOR\\LOGS\\NODE" + std::to_string(door::DoorSession.NodeNumber) + ".LOG");
}

// The first line of a list is the directory and each later line a name. The last B.GIF has no line
// end and still counts, duplicates are kept, and the pictures need not exist, as PICS is not even
// created here.
TEST_F(CatalogueTest, ListFileAreas) {
  Write("PICKS.LST", "C:\\PICS\r\nlower.gif\r\nTOOLONGNAME12345.GIF\r\n\r\nB.GIF\r\nB.GIF");
  Write("EMPTY.LST", "");
  Config("*Picks|PICKS.LST\r\n*Empty|EMPTY.LST\r\n");
  ReadConfiguration();
  ASSERT_EQ(AreaCount, 2);
  EXPECT_EQ(AreaTable[1].path, "C:\\PICS\\");
  // As written: no trimming, no case change, cut to 12, an empty line an empty name.
  EXPECT_EQ(Names(1),
            (std::vector<std::string>{"", "B.GIF", "B.GIF", "TOOLONGNAME1", "lower.gif"}));
  // An empty list has no directory line either, and an empty directory becomes the root.
  EXPECT_EQ(AreaTable[2].path, "\\");
  EXPECT_EQ(Names(2), std::vector<std::string>{});
}

TEST_F(CatalogueTest, MissingConfigurationEndsTheDoor) {
  std::vector<std::string> shown;  // the screen as the door pauses before it ends
  // Called as the door waits. Only the first screen with notices is kept, so later waits cannot
  // replace it.
  clock.on_slice = [&] {
    if (shown.empty()) shown = Notices();
  };
  // ProcessExit is thrown where the door would end its process, which lets the test go on.
  EXPECT_THROW(ReadConfiguration(), ProcessExit);
  EXPECT_EQ(shown, (std::vector<std::string>{"Searching for configuration",
                                             "Cannot open configuration file"}));
  // Neither in the current directory nor beside the program: the sysop is told the last
  // place looked in, and why.
  ASSERT_EQ(system.told_sysop.size(), 1u);
  EXPECT_TRUE(system.told_sysop[0].starts_with("Cannot open configuration file ("))
      << system.told_sysop[0];
  EXPECT_NE(system.told_sysop[0].find("C:\\DOOR\\TORBAN.CFG: no such"), std::string::npos)
      << system.told_sysop[0];
}

// Started from another directory (the BBS's own), the door reads the configuration beside
// its program; one in the current directory or named on the command line comes first.
TEST_F(CatalogueTest, ConfigurationBesideTheProgramWhenTheCurrentDirectoryHasNone) {
  const struct {
    bool in_current;
    std::vector<std::string> parameters;
    std::string expected_area;
  } cases[] = {
      {false, {"DORINFO1.DEF"}, "Beside"},
      {true, {"DORINFO1.DEF"}, "Current"},
      {false, {"DORINFO1.DEF", "OTHER.CFG"}, "Named"},
  };
  Write("DOOR/TORBAN.CFG", "h\r\nh\r\nh\r\nDSZ\r\n*Beside|L.LST\r\n");
  Write("OTHER.CFG", "h\r\nh\r\nh\r\nDSZ\r\n*Named|L.LST\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_area);
    // The second case writes this file, so it is removed before each case; removing one that is
    // not there is no error.
    std::filesystem::remove(fs::path(files.Root()) / "TORBAN.CFG");
    if (c.in_current) Config("*Current|L.LST\r\n");
    system.parameters = c.parameters;
    // Each read must start from empty tables for AreaCount to be 1. L.LST does not exist, but an
    // area without its list still counts.
    ReleaseCatalogue();
    ReadConfiguration();
    ASSERT_EQ(AreaCount, 1);
    EXPECT_EQ(AreaTable[1].name, c.expected_area);
  }
}

TEST_F(CatalogueTest, ThirtyAreasAtMost) {
  std::string body;
  for (int i = 1; i <= 33; ++i) body += "*Area " + std::to_string(i) + "|L.LST\r\n";
  Write("L.LST", "PICS\r\nA.GIF\r\n");
  Config(body);
  ReadConfiguration();
  EXPECT_EQ(AreaCount, 30);
  EXPECT_EQ(FileCount, 30);
  EXPECT_EQ(AreaTable[30].name, "Area 30");
  EXPECT_EQ(FileTable[30]->area, 30);
  std::vector<std::string> notices = Notices();
  // Guards the end() - 5 below. Only the tail is compared, since the 36 notices written do not fit
  // on the 24 rows.
  ASSERT_GE(notices.size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(notices.end() - 5, notices.end()),
      (std::vector<std::string>{"Scanning area \"Area 30\"",
                                "Configuration exceeds limits, limiting number of areas.",
                                "Not scanning area \"Area 31\"", "Not scanning area \"Area 32\"",
                                "Not scanning area \"Area 33\""}));
}

TEST_F(CatalogueTest, TwelveThousandPicturesAtMost) {
  std::string big = "PICS\r\n";
  // Counts down, so the file runs from P12003 to P1 and the limit drops the last three lines, P3,
  // P2 and P1. P1.GIF would have sorted first; without it P10.GIF does.
  for (int i = MaxFiles + 3; i >= 1; --i)
    big.append("P").append(std::to_string(i)).append(".GIF\r\n");
  Write("BIG.LST", big);
  Write("FIVE.LST", "PICS\r\nA.GIF\r\nB.GIF\r\nC.GIF\r\nD.GIF\r\nE.GIF\r\n");
  Write("NONE.LST", "PICS\r\n");
  Config("*Big|BIG.LST\r\n*Five|FIVE.LST\r\n*None|NONE.LST\r\n");
  ReadConfiguration();
  ASSERT_EQ(AreaCount, 3);
  EXPECT_EQ(FileCount, MaxFiles);
  EXPECT_EQ(AreaTable[1].last, MaxFiles);
  EXPECT_EQ(FileTable[1]->name, "P10.GIF");  // the first 12,000 lines, sorted
  for (int a = 2; a <= 3; ++a) {
    // A full catalogue gives later areas 12,001 and 12,000, the usual form of an empty range.
    // "None" brings no further name, so it causes no limit notice.
    EXPECT_EQ(AreaTable[a].first, MaxFiles + 1);
    EXPECT_EQ(AreaTable[a].last, MaxFiles);
  }
  EXPECT_EQ(Notices(),
            (std::vector<std::string>{
                "Searching for configuration", "Loading configuration", "Scanning area \"Big\"",
                "Configuration exceeds limits, limiting number of files.",
                "Not scanning the remainder of area \"Big\"", "Scanning area \"Five\"",
                "Configuration exceeds limits, limiting number of files.",
                "Not scanning the remainder of area \"Five\"", "Scanning area \"None\""}));
}

TEST_F(CatalogueTest, FailedAllocationStopsTheCatalogue) {
  Write("ONE.LST", "PICS\r\nE.GIF\r\nD.GIF\r\nC.GIF\r\nB.GIF\r\n");
  Write("TWO.LST", "PICS\r\nF.GIF\r\n");
  Config("*One|ONE.LST\r\n*Two|TWO.LST\r\n");
  // Set last, so that nothing done in preparation uses up the count. E.GIF and D.GIF are stored
  // and C.GIF fails.
  fail_allocation = 3;  // the third picture finds no memory
  ReadConfiguration();
  EXPECT_EQ(FileCount, 2);
  EXPECT_EQ(Names(1), (std::vector<std::string>{"D.GIF", "E.GIF"}));
  // Memory is available again by now, yet F.GIF is refused: after one failure the catalogue takes
  // no more pictures.
  EXPECT_EQ(Names(2), std::vector<std::string>{});
  EXPECT_EQ(AreaTable[2].first, 3);
  std::vector<std::string> notices = Notices();
  EXPECT_EQ(std::vector<std::string>(notices.begin() + 2, notices.end()),
            (std::vector<std::string>{
                "Scanning area \"One\"", "Configuration exceeds limits, limiting number of files.",
                "Not scanning the remainder of area \"One\"", "Scanning area \"Two\"",
                "Configuration exceeds limits, limiting number of files.",
                "Not scanning the remainder of area \"Two\""}));
}

}  // namespace

}  // namespace app
