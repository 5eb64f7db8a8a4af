// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace zembral {
namespace {

// Checks the preview's geometry as plain numbers, without drawing anything. The grid tests walk
// the cells of nine grid and canvas pairs, first counting how often CellRect covers each pixel,
// then checking where LayOutCell puts picture and label. Fixed cases pin the exact rectangles from
// FitInto and the scale and length of labels.
struct Canvas {
  int width, height;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Canvas.
void PrintTo(const Canvas& c, std::ostream* os) {
  *os << c.width << "x" << c.height;
}

class GridTest : public ::testing::TestWithParam<std::tuple<Grid, Canvas>> {};

// The cells tile the canvas: every pixel in exactly one cell, none outside.
TEST_P(GridTest, CellsTileTheCanvas) {
  auto [grid, canvas] = GetParam();
  std::vector<int> hits(static_cast<size_t>(canvas.width) * canvas.height, 0);
  for (int i = 0; i < grid.Cells(); ++i) {
    Rect r = CellRect(canvas.width, canvas.height, grid, i);
    // These asserts end the test before the loop below could write outside hits.
    ASSERT_GE(r.x, 0);
    ASSERT_GE(r.y, 0);
    ASSERT_LE(r.x + r.w, canvas.width);
    ASSERT_LE(r.y + r.h, canvas.height);
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) ++hits[static_cast<size_t>(y) * canvas.width + x];
  }
  for (int h : hits) ASSERT_EQ(h, 1);
}

// Picture and label stay inside their cell, the label under the picture, both centred.
TEST_P(GridTest, PictureAndLabelInsideTheirCell) {
  auto [grid, canvas] = GetParam();
  // No cell here is wider than 321 pixels, so 4000x10 would shrink to less than one pixel high;
  // the minimum of 1 below catches that.
  const int sizes[][2] = {{1165, 859}, {312, 442}, {1, 1}, {4000, 10}, {10, 4000}};
  for (int i = 0; i < grid.Cells(); ++i) {
    for (const auto& size : sizes) {
      CellLayout l = LayOutCell(canvas.width, canvas.height, grid, i, size[0], size[1], 12);
      const Rect& c = l.cell;
      const Rect& p = l.picture;
      SCOPED_TRACE(::testing::Message()
                   << "cell " << i << " picture " << size[0] << "x" << size[1]);
      EXPECT_GE(p.w, 1);
      EXPECT_GE(p.h, 1);
      EXPECT_GE(p.x, c.x);
      EXPECT_GE(p.y, c.y);
      EXPECT_LE(p.x + p.w, c.x + c.w);
      // A glyph is seven rows high, so a label at scale 2 takes 14 pixels.
      int label_bottom = l.label_y + 7 * l.label_scale;
      EXPECT_GE(l.label_y, p.y + p.h);
      EXPECT_LE(label_bottom, c.y + c.h);
      // An odd remainder cannot be halved: five spare pixels split into 2 and 3, hence the
      // allowance of one.
      EXPECT_LE(std::abs((p.x - c.x) - (c.x + c.w - p.x - p.w)), 1);
      // Picture and label are centred as one block, so the lower gap starts at the label's bottom.
      EXPECT_LE(std::abs((p.y - c.y) - (c.y + c.h - label_bottom)), 1);
      EXPECT_GE(l.label_x - 1, c.x);  // room for the outline
    }
  }
}

// gtest wants unique names of letters, digits and underscores, such as Grid3x3On641x479.
std::string GridCaseName(const ::testing::TestParamInfo<GridTest::ParamType>& info) {
  const Grid& grid = std::get<0>(info.param);
  const Canvas& canvas = std::get<1>(info.param);
  return "Grid" + std::to_string(grid.columns) + "x" + std::to_string(grid.rows) + "On" +
         std::to_string(canvas.width) + "x" + std::to_string(canvas.height);
}

// None of these column or row counts divides 641 or 479 evenly, so leftover pixels have to be
// shared out without gap or overlap.
INSTANTIATE_TEST_SUITE_P(Layouts, GridTest,
                         ::testing::Combine(::testing::Values(Grid{2, 2}, Grid{3, 3}, Grid{6, 5}),
                                            ::testing::Values(Canvas{640, 480}, Canvas{480, 360},
                                                              Canvas{641, 479})),
                         GridCaseName);

struct FitCase {
  const char* name;
  Rect box;
  int width, height;
  Rect expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " in " << c.box.w << "x" << c.box.h;
}

class FitIntoTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitIntoTest, KeepsAspectAndCentres) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitInto(c.box, c.width, c.height), c.expected);
}

// WideFillsTheWidth scales 800x100 by a quarter to 200x25 and centres it at y = 20 + (100 - 25) /
// 2 = 57, rounded down. In NeverThinnerThanOne the height would round to 0 and is held at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitIntoTest,
    ::testing::Values(FitCase{"SameAspectShrinks", {0, 0, 200, 100}, 400, 200, {0, 0, 200, 100}},
                      FitCase{"TallFillsTheHeight", {0, 0, 200, 100}, 100, 100, {50, 0, 100, 100}},
                      FitCase{"WideFillsTheWidth", {10, 20, 200, 100}, 800, 100, {10, 57, 200, 25}},
                      FitCase{"SmallPicturesGrow", {0, 0, 200, 100}, 20, 10, {0, 0, 200, 100}},
                      FitCase{"NeverThinnerThanOne", {0, 0, 200, 100}, 30000, 1, {0, 49, 200, 1}},
                      FitCase{"NoSizeGivesTheBox", {0, 0, 200, 100}, 0, 0, {0, 0, 200, 100}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(LayOutCellTest, LabelSizeFollowsCellSize) {
  EXPECT_EQ(LayOutCell(640, 480, {2, 2}, 0, 10, 10, 12).label_scale, 2);
  EXPECT_EQ(LayOutCell(640, 480, {3, 3}, 0, 10, 10, 12).label_scale, 2);
  EXPECT_EQ(LayOutCell(640, 480, {6, 5}, 0, 10, 10, 12).label_scale, 1);
  // A full 8.3 name fits even in the smallest cell of the finest grid.
  EXPECT_EQ(LayOutCell(640, 480, {6, 5}, 29, 10, 10, 12).label_chars, 12);
  // A name too long for its cell is cut, not drawn over the neighbour.
  EXPECT_EQ(LayOutCell(100, 100, {6, 5}, 0, 10, 10, 12).label_chars, 2);
}

}  // namespace
}  // namespace zembral
