// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "tests/fakes/fake_console.h"

namespace {

// Writes text into the fake console and then reads back the cursor, the characters and the
// attributes. The fixture gives each test a cleared window of columns 1 to 80 and rows 1 to 24.
// Screen row 25 stays outside it, so tests plant a cell there and check that scrolling and
// clearing leave it alone.
class ConsoleRules : public ::testing::Test {
 protected:
  void SetUp() override {
    console.SetWindow(1, 1, 80, 24);
    console.ClearWindow();
  }
  FakeConsole console;
};

TEST_F(ConsoleRules, ControlBytesActAndOtherBytesAreGlyphs) {
  console.SetAttribute(0x1E);
  // The literal is split because a hex escape would swallow the A and B as further digits. Five of
  // the six bytes are glyphs; the bell takes no cell, so the cursor ends in column 6.
  console.Write(
      std::string_view("\x01"
                       "AB\x7"
                       "\x1B\x0C",
                       6));
  EXPECT_EQ(console.bells, 1);
  EXPECT_EQ(console.CharAt(1, 1), 0x01);  // a smiley, not a control
  EXPECT_EQ(console.CharAt(4, 1), 0x1B);
  EXPECT_EQ(console.CharAt(5, 1), 0x0C);
  EXPECT_EQ(console.AttrAt(2, 1), 0x1E);
  EXPECT_EQ(console.WhereX(), 6);
  console.Write("\b\b");
  EXPECT_EQ(console.WhereX(), 4);
  console.Write("\r");
  EXPECT_EQ(console.WhereX(), 1);
  console.Write("\b");  // never past the window's left edge
  EXPECT_EQ(console.WhereX(), 1);
  console.Write("\n");
  EXPECT_EQ(console.WhereY(), 2);
  EXPECT_EQ(console.WhereX(), 1);  // line feed keeps the column
}

TEST_F(ConsoleRules, LineFeedKeepsColumnAndWrapAfterColumn80) {
  console.Write("abc\n");
  EXPECT_EQ(console.WhereX(), 4);
  console.Write("\r");
  console.Write(std::string(80, 'x'));
  EXPECT_EQ(console.WhereY(), 3);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.Row(2), std::string(80, 'x'));
}

TEST_F(ConsoleRules, ScrollingStaysInsideTheWindow) {
  // A row is 80 cells of two bytes, character then attribute, so this offset is row 25, column 1.
  uint8_t* status = console.ScreenMemory() + 24 * 160;
  status[0] = 'S';
  status[1] = 0x70;
  console.SetAttribute(0x07);
  for (int i = 1; i <= 24; ++i) console.Write("line " + std::to_string(i) + "\n\r");
  // 24 line feeds from row 1 scroll the window once.
  EXPECT_EQ(console.Row(1), "line 2");
  EXPECT_EQ(console.Row(23), "line 24");
  EXPECT_EQ(console.Row(24), "");
  EXPECT_EQ(console.WhereY(), 24);
  EXPECT_EQ(console.CharAt(1, 25), 'S');
  EXPECT_EQ(console.AttrAt(1, 25), 0x70);
}

TEST_F(ConsoleRules, ClearWindowUsesCurrentAttributeAndHomes) {
  console.ScreenMemory()[24 * 160] = 'S';
  console.Write("text");
  console.SetAttribute(0x4F);
  console.ClearWindow();
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
  EXPECT_EQ(console.CharAt(1, 1), ' ');
  EXPECT_EQ(console.AttrAt(80, 24), 0x4F);
  EXPECT_EQ(console.CharAt(1, 25), 'S');
}

TEST_F(ConsoleRules, GotoXYIsRelativeToWindowAndIgnoresOutside) {
  console.SetWindow(1, 2, 80, 24);
  // Window row 3 under a top edge at row 2 is screen row 2 + 3 - 1 = 4.
  console.GotoXY(5, 3);
  console.Write("Q");
  EXPECT_EQ(console.CharAt(5, 4), 'Q');
  console.GotoXY(81, 1);
  EXPECT_EQ(console.WhereX(), 6);
  EXPECT_EQ(console.WhereY(), 3);
}

}  // namespace
