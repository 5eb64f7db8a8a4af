// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tagging.h"

#include <gtest/gtest.h>

#include "app/browser.h"
#include "app/pages.h"
#include "door/screen_io.h"
#include "tests/unit/app/app_fixture.h"

namespace app {

namespace {

// Runs the tag list, the tagging menu and the mode menu from scripted keys and checks the list and
// the screen after each step. The fixture fills a catalogue whose pictures are numbered from 1
// across the areas in order: area One holds 1 to 3, area Two 4 to 33, area Three 34. A test fills
// the shared TagList, directly or through the menu, and then hands steps of keys and a check to
// RunSteps. The keys of the last step must leave the menu, so that the run ends.
class TaggingTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // SAME.GIF stands in two areas, so a search by name has to choose one, and lower.gif is stored
    // in lower case to show that typed names are upper-cased before the search.
    BuildCatalogue({{"One", {"ALPHA.GIF", "SAME.GIF", "lower.gif"}},
                    {"Two", Numbered("PIC", 30)},
                    {"Three", {"SAME.GIF"}}});
  }
  // Writes the entries directly, past the capacity check in AddTag, so a test must set a fitting
  // TagCapacity itself.
  void Tag(std::initializer_list<uint16_t> indices) {
    for (uint16_t i : indices) TagList.entries[TagList.TagCount++] = i;
  }
  // The tagging menu as the browser opens it: on the menu line below page 1 of area 2.
  void RunTaggingMenu(std::vector<Step> steps) {
    RunSteps(std::move(steps), [] {
      // ShowPage is an argument here, so the page is drawn before the header, and TaggingMenu then
      // finds the cursor where the browser would leave it.
      ShowPageHeader(1, 2, ShowPage(2, 1));
      TaggingMenu(2, 1);
    });
  }
};

// With room for three, the entries become 5, 7, 5 and the fourth is refused. Removing 5 takes two
// entries and closes the gap, so 7 moves to the front; removing it again finds nothing and returns
// 0.
TEST_F(TaggingTest, ListRules) {
  TagList.TagCapacity = 3;
  EXPECT_TRUE(AddTag(5));
  EXPECT_TRUE(AddTag(7));
  EXPECT_TRUE(AddTag(5));  // the same picture twice is allowed
  EXPECT_FALSE(AddTag(9));
  EXPECT_EQ(TagList.TagCount, 3);
  EXPECT_EQ(RemoveTag(5), 2);  // every entry of that picture goes
  ASSERT_EQ(TagList.TagCount, 1);
  EXPECT_EQ(TagList.entries[0], 7);
  EXPECT_EQ(RemoveTag(5), 0);

  // The extension is added only to a name without a dot. A trailing dot is enough to keep the name
  // as typed.
  EXPECT_EQ(TagSearchName("MANDEL01"), "MANDEL01.GIF");
  EXPECT_EQ(TagSearchName("MANDEL01."), "MANDEL01.");
  EXPECT_EQ(TagSearchName("A.B"), "A.B");
}

// The empty first step checks the menu before a key is pressed: with nothing tagged, only adding
// and leaving are offered. PIC007 is the seventh picture of area Two, so its index is 3 + 7 = 10.
TEST_F(TaggingTest, AddByNameUpperCasedAndFirstArea) {
  RunTaggingMenu({{"",
                   [&] {
                     EXPECT_EQ(Row(23), "(A)dd, (M)enu.");
                     EXPECT_EQ(door::DoorSession.StatusField, " 0 Tagged");
                   }},
                  {"asame\r",
                   [&] {
                     ASSERT_EQ(TagList.TagCount, 1);
                     EXPECT_EQ(TagList.entries[0], 2);  // area One's SAME.GIF
                     EXPECT_EQ(Row(23), "(A)dd, (C)lear, (R)emove, (L)ist, (M)enu.");
                     EXPECT_EQ(door::DoorSession.StatusField, " 1 Tagged");
                   }},
                  {"Apic007\r",
                   [&] {
                     ASSERT_EQ(TagList.TagCount, 2);
                     EXPECT_EQ(TagList.entries[1], 10);
                   }},
                  {"\r", nullptr}});
  // A failed search pauses for two seconds, so no delay at all means that each name was found.
  EXPECT_EQ(clock.delayed_ms, 0u);
}

// Each failure shows its message for 2000 ms. Five of the answers fail, and the empty one neither
// searches nor waits.
TEST_F(TaggingTest, NamesNotFoundOrNotTagged) {
  RunTaggingMenu({{"Anothere\r",
                   [&] {
                     EXPECT_EQ(clock.delayed_ms, 2000u);
                     EXPECT_EQ(TagList.TagCount, 0);
                   }},
                  {"Aalpha.\r", nullptr},  // a trailing dot is searched as typed
                  {"Alower\r", nullptr},   // upper-cased: a lower-case name is not found
                  {"Aalpha\rRsame\r", [&] { EXPECT_EQ(TagList.TagCount, 1); }},
                  {"Rzzz\r", nullptr},
                  {"Ralpha\r", [&] { EXPECT_EQ(TagList.TagCount, 0); }},
                  {"A\r", nullptr},  // an empty answer does nothing
                  {"\033", nullptr}});
  // A removal gives the same message whether the picture is on disk but untagged, as SAME, or in
  // no area at all, as ZZZ.
  EXPECT_EQ(
      clock.rows_at_delay,
      (std::vector<std::string>{"Add: NOTHERE, Not found on disk", "Add: ALPHA., Not found on disk",
                                "Add: LOWER, Not found on disk", "Remove: SAME, Is not tagged",
                                "Remove: ZZZ, Is not tagged"}));
  EXPECT_EQ(clock.delayed_ms, 5u * 2000);
}

// Three tags fill the list at the capacity the fixture starts with, so the menu leaves out adding.
TEST_F(TaggingTest, FullListOffersNoAddAndClearAsksNothing) {
  Tag({1, 2, 3});
  RunTaggingMenu({{"", [&] { EXPECT_EQ(Row(23), "(C)lear, (R)emove, (L)ist, (M)enu."); }},
                  {"A",  // not offered: taken all the same, and does nothing
                   [&] {
                     EXPECT_EQ(Row(23), "(C)lear, (R)emove, (L)ist, (M)enu.");
                     EXPECT_EQ(TagList.TagCount, 3);
                   }},
                  {"c", [&] { EXPECT_EQ(TagList.TagCount, 0); }},
                  {"m", nullptr}});
}

// Indices 1, 4 and 5 are ALPHA, PIC001 and PIC002, which shows that the list follows the tags
// across areas.
TEST_F(TaggingTest, ListScreenOneToALineInThreeMode) {
  Tag({1, 4, 5});
  RunTaggingMenu(
      {{"d",  // "D" is the list, not the download
        [&] {
          EXPECT_EQ(Row(4), "Remember to use the \"Download\" function to receive your previews.");
          EXPECT_EQ(Attr(1, 4), 11);
          EXPECT_EQ(Row(6), "Currently you can only hold 3 picutures in the tagging list.");
          EXPECT_EQ(Row(7), "Switching modes will give you more pictures available, but");
          EXPECT_EQ(Row(8), "then the pictures will be smaller in size.");
          EXPECT_EQ(Row(10), "Files currently tagged:");
          EXPECT_EQ(Row(12), "   ALPHA.GIF");
          EXPECT_EQ(Row(13), "   PIC001.GIF");
          EXPECT_EQ(Row(14), "   PIC002.GIF");
          EXPECT_EQ(Row(15), "");
          EXPECT_EQ(Row(16), "Press any key to continue");
        }},
       {" ",  // back on the page, the menu below it
        [&] {
          // The mark before the name shows that the redrawn page knows which of its pictures are
          // tagged.
          EXPECT_EQ(Row(3).substr(0, 12), " \xFBPIC001.GIF");
          EXPECT_EQ(Row(22), "Two (page 1 of 1)" + std::string(53, ' ') + " 3 Tagged");
          EXPECT_EQ(Row(23), "(C)lear, (R)emove, (L)ist, (M)enu.");
        }},
       {"M", nullptr}});
}

// Eight names still get a line each; the ninth changes the layout to three in a row. The hint
// about changing modes is gone at this capacity, so the heading moves up from row 10 to row 6.
TEST_F(TaggingTest, ListScreenThreeToALineAboveEight) {
  TagList.TagCapacity = 29;
  Tag({4, 5, 6, 7, 8, 9, 10, 11});
  RunTaggingMenu(
      {{"L",
        [&] {
          EXPECT_EQ(Row(6), "Files currently tagged:");
          for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(Row(8 + i), "   PIC00" + std::to_string(i + 1) + ".GIF");
          }
          EXPECT_EQ(Row(16), "");
          EXPECT_EQ(Row(17), "Press any key to continue");
        }},
       {" Aalpha\rL",
        [&] {
          // A cell is 3 + 15 characters and the gap 10, so columns start 28 apart. Nine names fill
          // rows 8 to 10.
          auto cell = [](std::string_view name) { return "   " + Pad(name, 15); };
          const std::string gap(10, ' ');
          EXPECT_EQ(Row(8), cell("PIC001.GIF") + gap + cell("PIC002.GIF") + gap + "   PIC003.GIF");
          EXPECT_EQ(Row(10), cell("PIC007.GIF") + gap + cell("PIC008.GIF") + gap + "   ALPHA.GIF");
          EXPECT_EQ(Row(11), "");
          EXPECT_EQ(Row(12), "Press any key to continue");
        }},
       {" Aalpha\rL",  // ten: a last line of one, then one more empty line
        [&] {
          EXPECT_EQ(Row(11), "   ALPHA.GIF");
          EXPECT_EQ(Row(12), "");
          EXPECT_EQ(Row(13), "Press any key to continue");
        }},
       {" M", nullptr}});
}

// Twenty tags, 4 to 23, are more than eight picture mode can hold. Leaving the menu keeps the
// first eight, 4 to 11, and drops the rest.
TEST_F(TaggingTest, ModeMenuCutsTheList) {
  TagList.TagCapacity = 29;
  for (uint16_t i = 4; i < 24; ++i) Tag({i});
  // The prompt is drawn where the cursor stands, so it is put on the row that the checks read.
  console.GotoXY(1, 23);
  RunSteps(
      {{"", [&] { EXPECT_EQ(Row(23), "(T)hree picture mode, (E)ight picture mode, (M)enu."); }},
       {"e",
        [&] {
          EXPECT_EQ(Row(23), "(T)hree picture mode, (S)quish picture mode, (M)enu.");
          EXPECT_EQ(TagList.TagCount, 20);  // cut only on leaving
        }},
       {"E\r", nullptr}},
      [] { ModeMenu(); });
  EXPECT_EQ(TagList.TagCapacity, 8);
  ASSERT_EQ(TagList.TagCount, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(TagList.entries[i], 4 + i);

  RunSteps({{"sM", nullptr}}, [] { ModeMenu(); });
  EXPECT_EQ(TagList.TagCapacity, 29);
  EXPECT_EQ(TagList.TagCount, 8);  // switching back restores nothing
}

}  // namespace

}  // namespace app
