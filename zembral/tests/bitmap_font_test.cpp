// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/bitmap_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace zembral {
namespace {

constexpr char kDosNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-!#$%&'()@^{}~";

std::string Shape(char c) {
  return std::string(reinterpret_cast<const char*>(GlyphFor(c)), kGlyphHeight);
}

TEST(BitmapFontTest, EveryDosNameCharacterHasItsOwnGlyph) {
  std::set<std::string> shapes;
  for (const char* p = kDosNameCharacters; *p; ++p) {
    SCOPED_TRACE(std::string(1, *p));
    EXPECT_TRUE(HasGlyph(*p));
    std::string shape = Shape(*p);
    EXPECT_NE(shape, std::string(kGlyphHeight, '\0'));
    for (char row : shape) EXPECT_EQ(row & ~0x1f, 0);  // five pixels wide
    shapes.insert(shape);
  }
  shapes.insert(Shape('\x01'));  // the box of unknown characters is yet another shape
  EXPECT_EQ(shapes.size(), std::strlen(kDosNameCharacters) + 1);
}

TEST(BitmapFontTest, LowerCaseAsUpperOthersAsBox) {
  EXPECT_EQ(Shape('g'), Shape('G'));
  EXPECT_FALSE(HasGlyph(' '));
  EXPECT_FALSE(HasGlyph('\xe9'));
  EXPECT_EQ(Shape('*'), Shape('\xe9'));
}

TEST(BitmapFontTest, DrawsGlyphPixelsScaled) {
  RgbaImage image(40, 20);
  const Rgb white{255, 255, 255};
  DrawText(image, 2, 3, "T.", 2, white);
  // "T": the top bar is 5 font pixels, 10 image pixels, at rows 3-4.
  for (int x = 2; x < 12; ++x) EXPECT_EQ(image.At(x, 3)[0], 255) << x;
  EXPECT_EQ(image.At(12, 3)[0], 0);
  EXPECT_EQ(image.At(6, 16)[0], 255);  // the stem, bottom row
  EXPECT_EQ(image.At(2, 16)[0], 0);
  // ".": the second glyph starts one advance (12 pixels) later.
  EXPECT_EQ(image.At(2 + 12 + 2, 3 + 12)[0], 255);
  EXPECT_EQ(TextWidth("T.", 2), 22);
  EXPECT_EQ(TextWidth("", 2), 0);
  DrawText(image, 35, 15, "WWW", 3, white);  // off the edge: clipped, not a crash
}

}  // namespace
}  // namespace zembral
