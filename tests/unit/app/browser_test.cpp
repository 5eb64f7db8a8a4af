// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/browser.h"

#include <gtest/gtest.h>

#include <string>

#include "app/pages.h"
#include "app/tagging.h"
#include "comm/port.h"
#include "tests/fakes/fake_caller_screen.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/unit/app/app_fixture.h"

namespace app {

namespace {

// Checks how the door pages through a picture catalogue, moves the highlight bar, tags names and
// quits. The first tests call the page, bar and lookup helpers directly; the rest run MainMenu on
// the fixture's fake machine. Typed keys go in step by step, and a step's check reads the screen
// once the door has taken its keys and waits for more. The caller tests add a fake line and screen
// and also examine the bytes sent. Catalogue, tag list and session are globals, so tests build and
// release them around each run.
const std::string kRule(79, '\xC4');
const std::string kMenuFirstPage = "(N)ext, (A)rea, (T)agging, (M)ode, (H)elp, (Q)uit.";

class BrowserTest : public AppTest {
 protected:
  // The cell of position p is drawn in attr over its 14 columns (name and a blank each side).
  void ExpectCell(uint16_t p, uint8_t attr) {
    // Cells lie 16 columns apart and 14 are checked, so a wrong attribute in a neighbouring cell
    // does not fail this one.
    int column = CellColumn(p) + 1, row = CellRow(p);
    for (int c = column; c < column + 14; ++c) {
      EXPECT_EQ(Attr(c, row), attr) << "cell " << p << " column " << c;
    }
  }
  // Samples one column of each of the 90 positions. A count of one for the bar's attribute
  // therefore shows that no old bar was left behind on another name.
  int CellsIn(uint8_t attr) {
    int cells = 0;
    for (uint16_t p = 1; p <= 90; ++p) cells += Attr(CellColumn(p) + 1, CellRow(p)) == attr;
    return cells;
  }
};

// An area without pictures still has one page, holding 0 items; 181 pictures give pages of 90, 90
// and 1.
TEST(PageArithmetic, PagesOfNinety) {
  struct Case {
    int pictures;
    int pages;
    std::vector<uint16_t> items;  // per page
  } cases[] = {
      {0, 1, {0}},      {1, 1, {1}},        {89, 1, {89}},         {90, 1, {90}},
      {91, 2, {90, 1}}, {180, 2, {90, 90}}, {181, 3, {90, 90, 1}},
  };
  for (const Case& c : cases) {
    // The one-picture area in front makes the tested area start at catalogue entry 2, so
    // arithmetic that forgets to subtract the area's first entry gives wrong counts.
    BuildCatalogue({{"Before", {"A.GIF"}}, {"Area", Numbered("P", c.pictures)}});
    EXPECT_EQ(PageCount(2), c.pages) << c.pictures << " pictures";
    for (std::size_t page = 1; page <= c.items.size(); ++page) {
      EXPECT_EQ(PageItems(2, static_cast<uint8_t>(page)), c.items[page - 1])
          << c.pictures << " pictures, page " << page;
    }
  }
  // A plain TEST has no fixture teardown, so the entries allocated by BuildCatalogue are freed
  // here; otherwise they would stay in the global table.
  ReleaseCatalogue();
}

// The bar moves on a grid five names wide. A move that would leave the page keeps the bar and
// turns the key into P or N: down from 3 of 7 would be 8, so the bar stays at 3 and the key
// becomes N. The 5 key goes to the third column of a middle row, as 9 * 5 + 3 = 48 of 90 or 5 + 3
// = 8 of 12; with two names there is no third, and 1 is expected.
TEST(BarKeys, MovesAndPageTurns) {
  struct Case {
    char key;
    uint16_t bar, count;
    uint16_t new_bar;
    char new_key;
  } cases[] = {
      {'8', 6, 90, 1, '8'},   {'8', 5, 90, 5, 'P'},  {'2', 85, 90, 90, '2'}, {'2', 86, 90, 86, 'N'},
      {'2', 3, 7, 3, 'N'},    {'4', 2, 90, 1, '4'},  {'4', 1, 90, 1, 'P'},   {'6', 89, 90, 90, '6'},
      {'6', 90, 90, 90, 'N'}, {'7', 44, 90, 1, '7'}, {'1', 3, 12, 12, '1'},  {'9', 7, 90, 7, 'P'},
      {'3', 7, 90, 7, 'N'},   {'5', 1, 12, 8, '5'},  {'5', 1, 2, 1, '5'},    {'5', 9, 90, 48, '5'},
      {'5', 1, 3, 3, '5'},
  };
  for (const Case& c : cases) {
    // MoveBar may rewrite its key argument, so it gets a copy, and the key is compared after the
    // call has run.
    uint8_t key = static_cast<uint8_t>(c.key);
    EXPECT_EQ(MoveBar(key, c.bar, c.count), c.new_bar)
        << c.key << " from " << c.bar << " of " << c.count;
    EXPECT_EQ(key, c.new_key) << c.key << " from " << c.bar << " of " << c.count;
  }
}

TEST(BrowserHelpers, FindFileIsExactAndFirst) {
  BuildCatalogue({{"One", {"ALPHA.GIF", "SAME.GIF"}}, {"Two", {"SAME.GIF", "lower.gif"}}});
  EXPECT_EQ(FindFile("SAME.GIF"), 2);
  EXPECT_EQ(FindFile("lower.gif"), 4);
  EXPECT_EQ(FindFile("LOWER.GIF"), 0);
  EXPECT_EQ(FindFile("ALPHA.GI"), 0);
  EXPECT_EQ(FindFile(""), 0);
  ReleaseCatalogue();
  EXPECT_EQ(Pad("ABCDEF", 4), "ABCD");
  EXPECT_EQ(Pad("AB", 5), "AB   ");
  EXPECT_EQ(Pad("", 60), std::string(40, ' '));  // at most 40 spaces are added
}

TEST_F(BrowserTest, AreaListInOneColumnRefusesBadNumbers) {
  BuildCatalogue(
      {{"Fractals", Numbered("F", 120)}, {"Landscapes", Numbered("L", 16)}, {"Empty", {}}});
  // With three areas, 4 is the first number out of range. The closing QY step has no check because
  // the door ends on it: a check runs when the door waits again, and RunSteps fails if the door
  // wants keys beyond the last step.
  RunSteps({{"00\r31\r4\rx\r",
             [&] {
               EXPECT_EQ(Row(1), "Torban 2.0, Quick graphic file previewer");
               EXPECT_EQ(Row(4), "        Name                     Files");
               EXPECT_EQ(Row(6), "     1) Fractals                   120");
               EXPECT_EQ(Row(7), "     2) Landscapes                  16");
               EXPECT_EQ(Row(8), "     3) Empty                        0");
               EXPECT_EQ(Row(9), "");
               EXPECT_EQ(Row(10), "        Area:");  // each refused answer is overwritten
               // Column 1 is blank, yet its attribute still tells that the number part was drawn
               // in 15, while the name and the count are in 7.
               EXPECT_EQ(Attr(1, 6), 15);
               EXPECT_EQ(Attr(7, 6), 7);
               EXPECT_EQ(Attr(35, 6), 7);
             }},
            {"2\r", [&] { EXPECT_EQ(Row(22), "Landscapes (page 1 of 1)"); }},
            {"QY", nullptr}},
           [] { MainMenu(); });
}

// Areas fill the two columns row by row from row 6, so area 15 is on row 6 + 14 / 2 = 13 beside
// 16, and 17 stands alone on row 14. Area i has i pictures, which makes the expected count equal
// the number.
TEST_F(BrowserTest, AreaListInTwoColumnsWithOddCount) {
  std::vector<TestArea> areas;
  for (int i = 1; i <= 17; ++i) areas.push_back({"Area " + std::to_string(i), Numbered("A", i)});
  BuildCatalogue(areas);
  RunSteps({{"",
             [&] {
               EXPECT_EQ(Row(4),
                         "        Name                     Files"
                         "        Name                     Files");
               EXPECT_EQ(Row(6),
                         "     1) Area 1                       1"
                         "     2) Area 2                       2");
               EXPECT_EQ(Row(13),
                         "    15) Area 15                     15"
                         "    16) Area 16                     16");
               EXPECT_EQ(Row(14), "    17) Area 17                     17");
               EXPECT_EQ(Row(15), "");
               EXPECT_EQ(Row(16), "        Area:");
             }},
            {"17\rQY", nullptr}},
           [] { MainMenu(); });
}

// Quitting at the area prompt surfaces as ProcessExit with no question asked, whereas Q and Y on a
// page let MainMenu return normally.
TEST_F(BrowserTest, AreaPromptQuitEndsTheDoor) {
  BuildCatalogue({{"Fractals", Numbered("F", 3)}});
  Keys("q\r");
  EXPECT_THROW(MainMenu(), ProcessExit);
}

// A door that went on waiting after these answers would hit the fixture's slice limit and throw a
// runtime_error, which does not satisfy the expected ProcessExit.
TEST_F(BrowserTest, ConfigurationWithoutAreasAcceptsOnlyQuit) {
  BuildCatalogue({});
  Keys("1\r0\r");
  EXPECT_THROW(MainMenu(), ProcessExit);
}

// 91 pictures is the smallest number that needs a second page.
TEST_F(BrowserTest, PageOfNinetyTheBarAndPaging) {
  BuildCatalogue({{"Fractals", Numbered("PIC", 91)}});
  RunSteps({{"1\r",
             [&] {
               EXPECT_EQ(Row(3),
                         "  PIC001.GIF      PIC002.GIF      PIC003.GIF      PIC004.GIF      "
                         "PIC005.GIF");
               EXPECT_EQ(Row(20),
                         "  PIC086.GIF      PIC087.GIF      PIC088.GIF      PIC089.GIF      "
                         "PIC090.GIF");
               EXPECT_EQ(Row(21), kRule);
               EXPECT_EQ(Row(22), "Fractals (page 1 of 2)");
               EXPECT_EQ(Attr(1, 22), 14);
               EXPECT_EQ(Attr(10, 22), 7);
               EXPECT_EQ(Row(23), kMenuFirstPage);
               EXPECT_EQ(Attr(1, 23), 15);
               // In these tests 79 is the attribute of the bar and 7 that of a name without it.
               // The next step also checks that the cell the bar left goes back to 7.
               ExpectCell(1, 79);
               EXPECT_EQ(CellsIn(79), 1);
               EXPECT_EQ(door::DoorSession.StatusField, " 0 Tagged");
             }},
            {"6",
             [&] {
               ExpectCell(1, 7);
               ExpectCell(2, 79);
               EXPECT_EQ(CellsIn(79), 1);
             }},
            {"2", [&] { ExpectCell(7, 79); }},
            {"1", [&] { ExpectCell(90, 79); }},
            {"2",  // down from the last row turns the page; the bar is cut to the one name there
             [&] {
               EXPECT_EQ(Row(3), "  PIC091.GIF");
               // A blank row 4 shows that the names of the full page were wiped before the short
               // page was drawn.
               EXPECT_EQ(Row(4), "");
               EXPECT_EQ(Row(21), kRule);
               EXPECT_EQ(Row(22), "Fractals (page 2 of 2)");
               EXPECT_EQ(Row(23), "(P)revious, (A)rea, (T)agging, (M)ode, (H)elp, (Q)uit.");
               ExpectCell(1, 79);
               EXPECT_EQ(CellsIn(79), 1);
             }},
            {"N3",  // nothing beyond the last page
             [&] { EXPECT_EQ(Row(22), "Fractals (page 2 of 2)"); }},
            {"9",
             [&] {
               // The bar stays at 1 after turning back; the position 90 it had when the first page
               // was left is not restored.
               EXPECT_EQ(Row(22), "Fractals (page 1 of 2)");
               ExpectCell(1, 79);
             }},
            {"5", [&] { ExpectCell(48, 79); }},
            {"QY", nullptr}},
           [] { MainMenu(); });
  EXPECT_EQ(Row(1), "Exiting to the board...");
}

TEST_F(BrowserTest, PlusTagsTheNameUnderTheBar) {
  BuildCatalogue({{"One", {"SAME.GIF"}}, {"Two", {"OTHER.GIF", "SAME.GIF", "THIRD.GIF"}}});
  RunSteps({{"2\r6+",
             [&] {
               ASSERT_EQ(TagList.TagCount, 1);
               // The bar tags by name: the first area's picture of that name.
               EXPECT_EQ(TagList.entries[0], 1);
               EXPECT_EQ(door::DoorSession.StatusField, " 1 Tagged");
               EXPECT_EQ(Row(23), "(A)rea, (T)agging, (D)ownload, (M)ode, (H)elp, (Q)uit.");
               ExpectCell(2, 79);
               // The clock notes the row during the notice's wait, when TAGGED stands in place of
               // the name. The checks below see the row after the wait, with the name back and
               // marked.
               EXPECT_EQ(clock.rows_at_delay,
                         std::vector<std::string>{"  OTHER.GIF       TAGGED          THIRD.GIF"});
               // The caller sees the tag: a mark before the name, the count on the line
               // above the menu.
               EXPECT_EQ(Row(3), "  OTHER.GIF      \xFBSAME.GIF        THIRD.GIF");
               // The title is 17 characters and 53 blanks follow, so the count starts at column 71
               // and ends at 79, leaving the last column free.
               EXPECT_EQ(Row(22), "Two (page 1 of 1)" + std::string(53, ' ') + " 1 Tagged");
             }},
            {"6=\r+",  // "=" and CR tag as well; the fourth finds the list full
             [&] {
               // Tagging THIRD.GIF twice takes two entries: 1, 4 and 4 fill the three places, so
               // duplicates count towards the limit.
               EXPECT_EQ(TagList.TagCount, 3);
               EXPECT_EQ(TagList.entries[1], 4);
               EXPECT_EQ(TagList.entries[2], 4);
               EXPECT_EQ(clock.delayed_ms, 2000u);
               EXPECT_EQ(clock.rows_at_delay.back(),
                         "  " + Pad("OTHER.GIF", 14) + " \xFB" + Pad("SAME.GIF", 14) + "  FULL");
               EXPECT_EQ(door::DoorSession.StatusField, " 3 Tagged");
             }},
            {"QY", nullptr}},
           [] { MainMenu(); });
}

TEST_F(BrowserTest, AsciiModeHasNoBar) {
  door::DoorSession.GraphicsMode = 1;
  door::DoorSession.StatusField = "Local";
  BuildCatalogue({{"Fractals", Numbered("PIC", 95)}});
  // The bar, tag and page keys of the graphics mode are typed first and must do nothing: after 3
  // the page is still the first. The letter n is what turns it.
  RunSteps({{"1\r6+=\r3",
             [&] {
               EXPECT_EQ(Row(21), std::string(79, '-'));
               EXPECT_EQ(Row(22), "Fractals (page 1 of 2)");
               EXPECT_EQ(Row(23), kMenuFirstPage);
               EXPECT_EQ(CellsIn(79), 0);
               EXPECT_EQ(TagList.TagCount, 0);
               EXPECT_EQ(door::DoorSession.StatusField, "Local");
             }},
            {"n", [&] { EXPECT_EQ(Row(22), "Fractals (page 2 of 2)"); }},
            {"QY", nullptr}},
           [] { MainMenu(); });
}

TEST_F(BrowserTest, AreaWithoutPicturesHasNoBar) {
  BuildCatalogue({{"Empty", {}}, {"Full", {"A.GIF"}}});
  // Tag and move keys have no name to act on here. The later switch to the other area shows that
  // the bar comes back as soon as there is a picture.
  RunSteps({{"1\r+6",
             [&] {
               EXPECT_EQ(Row(3), "");
               EXPECT_EQ(Row(21), kRule);
               EXPECT_EQ(Row(22), "Empty (page 1 of 1)");
               EXPECT_EQ(Row(23), "(A)rea, (T)agging, (M)ode, (H)elp, (Q)uit.");
               EXPECT_EQ(CellsIn(79), 0);
               EXPECT_EQ(TagList.TagCount, 0);
             }},
            {"A2\r", [&] { ExpectCell(1, 79); }},
            {"QY", nullptr}},
           [] { MainMenu(); });
}

TEST_F(BrowserTest, QuitAsksFirst) {
  BuildCatalogue({{"Fractals", Numbered("PIC", 12)}});
  // Both cases of the letters are tried. After x, which is neither yes nor no, and then n, the
  // menu line must be back on row 23.
  RunSteps({{"1\rq",
             [&] {
               EXPECT_EQ(Row(23), "Exit the program, are you sure?");
               EXPECT_EQ(Attr(1, 23), 14);
             }},
            {"xn", [&] { EXPECT_EQ(Row(23), "(A)rea, (T)agging, (M)ode, (H)elp, (Q)uit."); }},
            {"Qy", nullptr}},
           [] { MainMenu(); });
  EXPECT_EQ(Row(1), "Exiting to the board...");
  EXPECT_EQ(Attr(1, 1), 15);
}

}  // namespace

namespace {

// The browser with a caller on the line, whose screen size the line tells.
class BrowserCallerTest : public BrowserTest {
 protected:
  // The base set-up comes first because it saves the machine and makes the session local with a
  // baud rate of 0. The rate and port set afterwards turn it into a caller's session before the
  // port is opened. The base teardown restores the whole saved machine, so the pointers to these
  // two fakes go with it.
  void SetUp() override {
    BrowserTest::SetUp();
    platform::TheMachine().fossil = &fossil;
    platform::TheMachine().caller_screen = &screen;
    door::DoorSession.BaudRate = 38400;
    door::DoorSession.PortIndex = 0;
    ASSERT_TRUE(comm::PortOpen());
  }

  fakes::FakeFossil fossil;
  fakes::FakeCallerScreen screen;
};

TEST_F(BrowserCallerTest, RowsEndWithLineEndsNeverAtColumnEighty) {
  BuildCatalogue({{"Fractals", Numbered("PIC", 93)}});
  RunSteps({{"1\r",
             [&] {
               // From the first name to the rule: 18 rows of five names, each ended by a
               // line end after its last name, none 80 columns wide.
               const std::size_t first = fossil.sent.rfind("  PIC001.GIF");
               // This sequence puts the cursor at row 21, column 1, where the rule is drawn, and
               // so marks the end of the grid.
               const std::size_t rule = fossil.sent.find("\033[21;1H", first);
               ASSERT_NE(first, std::string::npos);
               ASSERT_NE(rule, std::string::npos);
               std::string grid = fossil.sent.substr(first, rule - first);
               for (int row = 0; row < 18; ++row) {
                 const std::size_t end = grid.find("\n\r");
                 ASSERT_NE(end, std::string::npos) << "row " << row + 3;
                 const std::string line = grid.substr(0, end);
                 // Four cells of 16 columns, two blanks and a ten-character name make 64 + 2 + 10
                 // = 76.
                 EXPECT_EQ(line.size(), 76u) << line;
                 // The index counts from 0: row 0 ends with name 4, PIC005.GIF, and row 17 with
                 // name 89, PIC090.GIF.
                 EXPECT_TRUE(line.ends_with(Numbered("PIC", 90)[row * 5 + 4])) << line;
                 grid.erase(0, end + 2);
               }
               // Nothing may be left between the eighteenth line end and the cursor move to the
               // rule.
               EXPECT_EQ(grid, "");
               // The local screen shows the rows as before.
               EXPECT_EQ(Row(20),
                         "  PIC086.GIF      PIC087.GIF      PIC088.GIF      PIC089.GIF      "
                         "PIC090.GIF");
             }},
            {"3",
             [&] {  // a last row of three ends without a line end: the rule has its row
               EXPECT_EQ(Row(3), "  PIC091.GIF      PIC092.GIF      PIC093.GIF");
               EXPECT_EQ(Row(21), kRule);
             }},
            {"QY", nullptr}},
           [] { MainMenu(); });
}

TEST_F(BrowserCallerTest, ResizeWhileThePageIsShownRedrawsIt) {
  BuildCatalogue({{"Fractals", Numbered("PIC", 91)}});
  // The two steps with no keys still let the door poll the keyboard more than four times before
  // their checks, time in which it can notice a new size. Clearing the sent bytes at the end of a
  // step limits the next check to what was sent since.
  RunSteps({{"1\r66",
             [&] {
               EXPECT_FALSE(screen.asked.empty());
               EXPECT_EQ(door::DoorSession.CallerColumns, 80);
               ExpectCell(3, 79);
               screen.size = {132, 37};  // the window grows while the page is shown
               fossil.sent.clear();
             }},
            {"",
             [&] {
               EXPECT_EQ(door::DoorSession.CallerColumns, 132);
               EXPECT_EQ(door::DoorSession.CallerRows, 37);
               // The whole page again from a clear screen, header, menu and the bar where it
               // was.
               EXPECT_NE(fossil.sent.find("\033[2J\033[HTorban 2.0"), std::string::npos)
                   << fossil.sent.substr(0, 40);
               EXPECT_NE(fossil.sent.find("PIC090.GIF\n\r"), std::string::npos);
               EXPECT_NE(fossil.sent.find("Fractals"), std::string::npos);
               EXPECT_NE(fossil.sent.find("(N)ext, (A)rea"), std::string::npos);
               // The bar had been moved to position 3 before the resize, so a redraw that started
               // again at position 1 would fail here.
               ExpectCell(3, 79);
               EXPECT_EQ(CellsIn(79), 1);
               fossil.sent.clear();
             }},
            {"",
             [&] {  // the same size again is no news: nothing is drawn
               EXPECT_EQ(fossil.sent, "");
             }},
            {"6", [&] { ExpectCell(4, 79); }},
            {"QY", nullptr}},
           [] { MainMenu(); });
}

TEST_F(BrowserCallerTest, TagMarksAndCountFollowTheTaggingMenu) {
  BuildCatalogue({{"Fractals", Numbered("PIC", 12)}});
  RunSteps({{"1\r+",
             [&] {
               EXPECT_EQ(Row(3).substr(0, 12), " \xFBPIC001.GIF");
               EXPECT_EQ(Row(22).substr(70), " 1 Tagged");
             }},
            {"TAPIC007\r",
             [&] {  // tagged by name in the menu: marked at once, the count follows
               // PIC007 is the second name of the second row, so its cell starts at offset 16 of
               // row 4; the 12 characters are the blank, the mark and the name.
               EXPECT_EQ(Row(4).substr(16, 12), " \xFBPIC007.GIF");
               EXPECT_EQ(Row(22).substr(70), " 2 Tagged");
             }},
            {"C",
             [&] {  // cleared: the marks and the count go
               EXPECT_EQ(Row(3).substr(0, 12), "  PIC001.GIF");
               EXPECT_EQ(Row(4).substr(16, 12), "  PIC007.GIF");
               EXPECT_EQ(Row(22), "Fractals (page 1 of 1)");
               // Emptied so that the next step's search for the mark does not find the ones sent
               // earlier.
               fossil.sent.clear();
             }},
            {"M",
             [&] {  // nothing changed: no mark drawn again
               EXPECT_EQ(fossil.sent.find("\xFB"), std::string::npos);
             }},
            {"QY", nullptr}},
           [] { MainMenu(); });
}

}  // namespace

}  // namespace app
