// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/nearest_colour.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace zembral {
namespace {

// Holds NearestColour against a brute-force search. For each palette case the test builds a
// repeatable random palette and 20000 pixels, gives both to the constructor, then asks Find about
// each pixel with three different hints. The squared distances have to agree, not the indices,
// because several entries can be equally near.
int Squared(const uint8_t* p, const Rgb& c) {
  int dr = p[0] - c.r, dg = p[1] - c.g, db = p[2] - c.b;
  return dr * dr + dg * dg + db * db;
}

struct PaletteCase {
  std::string name;
  int count;
  int spread;  // palette colours lie within this of a few centres (256: anywhere)
  bool duplicates;
};

class NearestColourTest : public testing::TestWithParam<PaletteCase> {};

// Whatever the palette, Find answers an entry at the least distance there is, from any hint.
TEST_P(NearestColourTest, FindsAnEntryAsNearAsBruteForce) {
  const PaletteCase& c = GetParam();
  std::mt19937 random(c.count * 31 + c.spread);
  // The remainder runs from 0 to 2 * spread, so the value lies within spread of the centre before
  // clamping: with spread 20, centre 240 gives 220 to 260, cut off at 255.
  auto channel = [&](int centre) {
    return static_cast<uint8_t>(
        std::clamp(centre + static_cast<int>(random() % (2 * c.spread + 1)) - c.spread, 0, 255));
  };
  std::vector<Rgb> palette(c.count);
  const int centres[3][3] = {{30, 60, 200}, {128, 128, 128}, {240, 10, 40}};
  for (int k = 0; k < c.count; ++k) {
    const int* m = centres[k % 3];
    palette[k] = c.spread >= 256 ? Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())}
                                 : Rgb{channel(m[0]), channel(m[1]), channel(m[2])};
    // Each odd entry repeats the one before it, which makes ties certain.
    if (c.duplicates && k % 2 == 1) palette[k] = palette[k - 1];
  }
  // Pixels anywhere in colour space, and on the edges of the boxes.
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 20000; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      int v = static_cast<int>(random() % 256);
      // Every fourth pixel moves to the edge of a run of 16 values, the lower and upper edge in
      // turn: 90 becomes 80 or 95.
      if (i % 4 == 0) v = (v & ~15) | (i % 8 == 0 ? 0 : 15);
      pixels.push_back(static_cast<uint8_t>(v));
    }
    // The fourth byte only fills the four-byte step between pixels; Squared does not read it.
    pixels.push_back(255);
  }
  const size_t n = pixels.size() / 4;
  // The boxes are collected from the very pixels looked up below, so Find is not asked about a
  // colour outside them.
  NearestColour nearest(palette.data(), c.count, NearestColour::UsedBoxes(pixels.data(), n));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &pixels[i * 4];
    int best = INT_MAX;
    for (const Rgb& entry : palette) best = std::min(best, Squared(p, entry));
    // A hint of 255 lies past the end of every palette here with fewer than 256 entries, and the
    // answer must still be a valid index.
    for (int hint : {0, static_cast<int>(i % c.count), 255}) {
      const int found = nearest.Find(p, hint);
      ASSERT_GE(found, 0);
      ASSERT_LT(found, c.count) << "hint " << hint;
      ASSERT_EQ(Squared(p, palette[found]), best)
          << "pixel " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << " hint " << hint;
      ASSERT_EQ(nearest.Distance(p, found), best);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, NearestColourTest,
                         testing::Values(PaletteCase{"one_entry", 1, 256, false},
                                         PaletteCase{"two_far_apart", 2, 256, false},
                                         PaletteCase{"sixteen_anywhere", 16, 256, false},
                                         PaletteCase{"full_anywhere", 256, 256, false},
                                         PaletteCase{"full_clustered", 256, 12, false},
                                         PaletteCase{"clustered_with_duplicates", 100, 20, true},
                                         PaletteCase{"tight_clusters", 37, 2, false}),
                         [](const testing::TestParamInfo<PaletteCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace zembral
