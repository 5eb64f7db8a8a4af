// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/help_screens.h"

#include <gtest/gtest.h>

#include <string>

#include "app/catalogue.h"
#include "tests/fakes/host_drive_files.h"
#include "tests/unit/app/app_fixture.h"

namespace app {

namespace {

// Runs the help screens over a drive in a host directory. HelpFile is a global that a test may
// change, so it is put back both before and after each one.
class HelpTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    platform::TheMachine().files = &files;
    app::HelpFile = "TORBAN.HLP";
  }
  void TearDown() override {
    app::HelpFile = "TORBAN.HLP";
    AppTest::TearDown();
  }
  void WriteHelpFile(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "Line " + std::to_string(i) + "\r\n";
    files.WriteHostFile("TORBAN.HLP", text);
  }
  HostDriveFiles files;
};

// A page holds 17 lines, on rows 5 to 21. A file of exactly 17 fills it, so the pause comes before
// the end of the file is noticed, and the second page has nothing but its prompt.
TEST_F(HelpTest, FileOfSeventeenLinesPausesOnceThenShowsAnEmptyPage) {
  WriteHelpFile(17);
  RunSteps({{"",
             [&] {
               EXPECT_EQ(Row(3), " \xFE Help");
               EXPECT_EQ(Row(5), "Line 1");
               EXPECT_EQ(Row(21), "Line 17");
               EXPECT_EQ(Row(23), " \xFE Paused, press any key to continue");
             }},
            {" ",
             [&] {
               EXPECT_EQ(Row(3), " \xFE Help, Continued");
               EXPECT_EQ(Row(5), "");
               EXPECT_EQ(Row(6), " \xFE Press any key to continue");
             }},
            {" ", nullptr}},
           [] { ShowHelp(); });
}

// No help file is written here, so the text built into the door is shown. The navigation page
// explains the bar and the arrow keys, which apply to the ANSI screens alone.
TEST_F(HelpTest, BuiltInHelpHasANavigationPageInAnsiOnly) {
  RunSteps(
      {{"",
        [&] {
          EXPECT_EQ(Row(5),
                    "   This door allows you to combine a number of GIF files together into a");
          EXPECT_EQ(Row(10), "");
          EXPECT_EQ(Row(21), "   using the files you selected and then send it to you.");
          EXPECT_EQ(Row(23), " \xFE Press any key to continue");
        }},
       {" ",
        [&] {
          EXPECT_EQ(Row(3), " \xFE Help, Navigation");
          EXPECT_EQ(Row(6),
                    "   tagging system.  Move the bar with the arrow keys, Home, End, PgUp and");
          EXPECT_EQ(Row(10), "   [+] or Enter.");
          EXPECT_EQ(Row(12), " \xFE Press any key to continue");
        }},
       {" ", nullptr}},
      [] { ShowHelp(); });

  // In this mode one key ends the help, so the steps hold a single key press and no second page.
  door::DoorSession.GraphicsMode = 1;
  RunSteps({{"",
             [&] {
               EXPECT_EQ(Row(21), "   using the files you selected and then send it to you.");
               EXPECT_EQ(Row(23), " \xFE Press any key to continue");
             }},
            {" ", nullptr}},
           [] { ShowHelp(); });
  EXPECT_NE(Row(3), " \xFE Help, Navigation");
}

// After a preview the current directory is the work directory; the sysop's help is the one
// of the directory the door started in.
TEST_F(HelpTest, SysopsHelpIsFoundFromTheWorkDirectory) {
  files.WriteHostFile("DOOR/TORBAN.HLP", "Sysop help\r\n");
  // A decoy: a relative name looked up from the work directory would find this file first.
  files.WriteHostFile("DOOR/$T$1.WRK/TORBAN.HLP", "Not this one\r\n");
  ASSERT_EQ(files.ChangeDirectory("DOOR"), platform::kDosOk);
  // The name has to be completed while DOOR is still the current directory; after the change below
  // it would lead to the decoy.
  app::HelpFile = Anchored("TORBAN.HLP", app::HelpFile.kCapacity);
  EXPECT_EQ(app::HelpFile, "C:\\DOOR\\TORBAN.HLP");
  ASSERT_EQ(files.ChangeDirectory("$T$1.WRK"), platform::kDosOk);
  RunSteps({{"", [&] { EXPECT_EQ(Row(5), "Sysop help"); }}, {" ", nullptr}}, [] { ShowHelp(); });
}

}  // namespace

}  // namespace app
