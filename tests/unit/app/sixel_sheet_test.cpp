// SPDX-License-Identifier: GPL-3.0-or-later
// The preview sheet as sixel graphics: decoded back by a small sixel reader of our own, the
// picture must stand where the GIF had it, in its colours, at the size that fits.
#include "app/sixel_sheet.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/app/gif_fixture.h"

namespace app {

namespace {

using Rgb = std::array<int, 3>;  // in percent, as sixel colour registers hold them

// Reads a sixel image: colour registers in RGB percent, pixels as register numbers (-1 where
// nothing was drawn).
struct Decoded {
  int width = 0, height = 0;
  std::map<int, Rgb> registers;
  std::vector<std::vector<int>> pixels;
  Rgb At(int x, int y) const { return registers.at(pixels.at(y).at(x)); }
};

Decoded ReadSixel(const std::string& data) {
  Decoded d;
  std::size_t i = data.find('q');
  EXPECT_EQ(data.rfind("\033P", 0), 0u);
  EXPECT_EQ(data.substr(data.size() - 2), "\033\\");
  auto number = [&](std::size_t& at) {
    int value = 0;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9')
      value = value * 10 + (data[at++] - '0');
    return value;
  };
  int x = 0, band = 0, colour = 0;
  for (++i; i < data.size() && data[i] != '\033';) {
    const char c = data[i];
    if (c == '"') {  // raster attributes: aspect, aspect, width, height
      ++i;
      number(i), ++i, number(i), ++i;
      d.width = number(i);
      ++i;
      d.height = number(i);
      d.pixels.assign(d.height, std::vector<int>(d.width, -1));
    } else if (c == '#') {
      ++i;
      colour = number(i);
      if (data[i] == ';') {
        ++i;
        number(i);  // colour space 2: RGB
        Rgb rgb;
        for (int& v : rgb) ++i, v = number(i);
        d.registers[colour] = rgb;
      }
    } else if (c == '$') {
      x = 0, ++i;
    } else if (c == '-') {
      x = 0, band += 6, ++i;
    } else {
      int repeat = 1;
      if (c == '!') ++i, repeat = number(i);
      const int bits = data[i++] - '?';
      for (int r = 0; r < repeat; ++r, ++x)
        for (int b = 0; b < 6; ++b)
          if ((bits >> b & 1) && band + b < d.height && x < d.width) d.pixels[band + b][x] = colour;
    }
  }
  return d;
}

TEST(SixelSheet, FitsTheBoxWithItsShapeAndKeepsWhereEachColourStands) {
  const std::string gif = QuadrantGif(40, 30);
  const struct {
    int max_width, max_height, width, height;
  } kBoxes[] = {{20, 20, 20, 15},
                {30, 30, 30, 22},
                {80, 30, 40, 30},
                // never enlarged, however large the box
                {160, 90, 40, 30},
                {65535, 65535, 40, 30}};
  for (const auto& box : kBoxes) {
    SixelSheet sheet;
    ASSERT_TRUE(EncodeSixelSheet(gif, box.max_width, box.max_height, sheet));
    EXPECT_EQ(sheet.width, box.width);
    EXPECT_EQ(sheet.height, box.height);
    const Decoded d = ReadSixel(sheet.data);
    ASSERT_EQ(d.width, box.width);
    ASSERT_EQ(d.height, box.height);
    const int w = box.width, h = box.height;
    for (auto [x, y, rgb] :
         {std::tuple{0, 0, Rgb{100, 0, 0}}, std::tuple{w - 1, 0, Rgb{0, 100, 0}},
          std::tuple{0, h - 1, Rgb{0, 0, 100}}, std::tuple{w - 1, h - 1, Rgb{100, 100, 100}},
          std::tuple{w / 4, h / 4, Rgb{100, 0, 0}},
          std::tuple{w * 3 / 4, h * 3 / 4, Rgb{100, 100, 100}}}) {
      EXPECT_EQ(d.At(x, y), rgb) << box.width << "x" << box.height << " at " << x << "," << y;
    }
    for (const auto& row : d.pixels)
      for (int p : row) ASSERT_GE(p, 0) << "a pixel left undrawn";
  }
}

TEST(SixelSheet, ABadFileIsRefusedAndChangesNothing) {
  const std::string gif = QuadrantGif(40, 30);
  SixelSheet sheet;
  sheet.width = 7;
  for (const std::string& bad :
       {std::string(), std::string("GIF89a"), gif.substr(0, gif.size() / 2),
        std::string("not a picture at all")}) {
    EXPECT_FALSE(EncodeSixelSheet(bad, 100, 100, sheet));
    EXPECT_EQ(sheet.width, 7);
    EXPECT_TRUE(sheet.data.empty());
  }
  EXPECT_FALSE(EncodeSixelSheet(gif, 0, 100, sheet));
}

}  // namespace

}  // namespace app
