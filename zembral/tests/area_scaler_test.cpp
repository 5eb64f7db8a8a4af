// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/area_scaler.h"

#include <gtest/gtest.h>

#include <vector>

namespace zembral {
namespace {

// A grey-level palette: index i is grey i; index 255 is transparent.
Palette Greys() {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = static_cast<uint8_t>(i);
    p[i * 4 + 3] = i == 255 ? 0 : 255;
  }
  return p;
}

// Scales a grey picture (rows of indices) and composes it over a canvas of grey `under`.
std::vector<int> Scale(const std::vector<std::vector<uint8_t>>& rows, int tw, int th, int under = 0,
                       const std::vector<int>& order = {}) {
  int sw = static_cast<int>(rows[0].size()), sh = static_cast<int>(rows.size());
  AreaScaler scaler(sw, sh, tw, th);
  Palette greys = Greys();
  std::vector<int> row_order = order;
  if (row_order.empty())
    for (int y = 0; y < sh; ++y) row_order.push_back(y);
  for (int y : row_order) scaler.AddRow(y, 0, sw, rows[y].data(), greys);
  RgbaImage canvas(
      tw, th,
      Rgb{static_cast<uint8_t>(under), static_cast<uint8_t>(under), static_cast<uint8_t>(under)});
  scaler.ComposeOnto(canvas, 0, 0);
  std::vector<int> out;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) out.push_back(canvas.At(x, y)[0]);
  return out;
}

TEST(AreaScalerTest, HalvingAveragesEachBlock) {
  std::vector<std::vector<uint8_t>> rows = {
      {0, 100, 200, 200}, {100, 200, 200, 200}, {10, 10, 0, 0}, {10, 10, 0, 40}};
  EXPECT_EQ(Scale(rows, 2, 2), (std::vector<int>{100, 200, 10, 10}));
}

TEST(AreaScalerTest, FractionalRatioWeighsByOverlap) {
  // Three columns into two: target 0 is 1 of column 0 and 1/2 of column 1, over 1.5 pixels.
  std::vector<std::vector<uint8_t>> rows = {{0, 90, 180}};
  EXPECT_EQ(Scale(rows, 2, 1), (std::vector<int>{30, 150}));
}

TEST(AreaScalerTest, EnlargingRepeatsAndBlendsAtEdges) {
  std::vector<std::vector<uint8_t>> rows = {{0, 200}};
  // Two pixels into five: each covers 2.5 targets; the middle one straddles both.
  EXPECT_EQ(Scale(rows, 5, 1), (std::vector<int>{0, 0, 100, 200, 200}));
}

TEST(AreaScalerTest, TransparencyShowsWhatIsUnder) {
  std::vector<std::vector<uint8_t>> rows = {{255, 100}, {255, 100}};
  EXPECT_EQ(Scale(rows, 2, 1, 50), (std::vector<int>{50, 100}));
  // Half covered: half picture, half background.
  EXPECT_EQ(Scale(rows, 1, 1, 50), (std::vector<int>{75}));
}

TEST(AreaScalerTest, RowsNeverDeliveredStayBackground) {
  std::vector<std::vector<uint8_t>> rows = {{200, 200}, {200, 200}};
  AreaScaler scaler(2, 2, 2, 2);
  Palette greys = Greys();
  scaler.AddRow(0, 0, 2, rows[0].data(), greys);  // a truncated picture: row 1 never came
  RgbaImage canvas(2, 2, Rgb{7, 7, 7});
  scaler.ComposeOnto(canvas, 0, 0);
  EXPECT_EQ(canvas.At(0, 0)[0], 200);
  EXPECT_EQ(canvas.At(1, 1)[0], 7);
}

TEST(AreaScalerTest, RowOrderDoesNotMatter) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 9; ++y) {
    rows.push_back({});
    for (int x = 0; x < 7; ++x)
      rows.back().push_back(static_cast<uint8_t>((x * 31 + y * 17) % 250));
  }
  // Interlaced order: rows 0 and 8, then 4, then 2 and 6, then the odd ones.
  EXPECT_EQ(Scale(rows, 3, 4, 0, {0, 8, 4, 2, 6, 1, 3, 5, 7}), Scale(rows, 3, 4));
}

// Whole rows take a faster road than partial spans (frames narrower than the picture); both
// must give the same picture for any ratio.
TEST(AreaScalerTest, WholeRowsAndSpansAgree) {
  const int source = 37;
  for (int target : {1, 5, 11, 18, 36, 37}) {
    SCOPED_TRACE(target);
    AreaScaler whole(source, 3, target, 2), split(source, 3, target, 2);
    Palette greys = Greys();
    for (int y = 0; y < 3; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < source; ++x) row.push_back(static_cast<uint8_t>((x * 53 + y * 29) % 250));
      whole.AddRow(y, 0, source, row.data(), greys);
      split.AddRow(y, 0, 13, row.data(), greys);
      split.AddRow(y, 13, source - 13, row.data() + 13, greys);
    }
    RgbaImage a(target, 2), b(target, 2);
    whole.ComposeOnto(a, 0, 0);
    split.ComposeOnto(b, 0, 0);
    for (size_t i = 0; i < a.pixels.size(); ++i) EXPECT_NEAR(a.pixels[i], b.pixels[i], 1) << i;
  }
}

TEST(AreaScalerTest, SpansAndOutOfRangeRowsAreSafe) {
  AreaScaler scaler(10, 4, 5, 2);
  Palette greys = Greys();
  std::vector<uint8_t> row(10, 100);
  scaler.AddRow(-1, 0, 10, row.data(), greys);
  scaler.AddRow(4, 0, 10, row.data(), greys);
  scaler.AddRow(0, 8, 5, row.data(), greys);  // beyond the right edge: ignored
  scaler.AddRow(0, 4, 2, row.data(), greys);  // columns 4-5: target column 2 only
  RgbaImage canvas(5, 2);
  scaler.ComposeOnto(canvas, 0, 0);
  EXPECT_EQ(canvas.At(1, 0)[0], 0);
  EXPECT_EQ(canvas.At(2, 0)[0], 50);  // half the rows of that cell
  EXPECT_EQ(canvas.At(3, 0)[0], 0);
  // Composing partly off the canvas clips.
  scaler.ComposeOnto(canvas, 3, 1);
}

}  // namespace
}  // namespace zembral
