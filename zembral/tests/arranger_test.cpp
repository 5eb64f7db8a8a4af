// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/arranger.h"

#include <gtest/gtest.h>

#include "zembral/tests/gif_fixtures.h"

namespace zembral {
namespace {

namespace fs = std::filesystem;
using testing::SolidGif;
using testing::TempDir;
using testing::WriteBytes;

// Small GIFs, whole or damaged, are written to a temporary directory and arranged onto a canvas.
// The expected places are then worked out with LayOutCell or CellRect, and exact colours are
// counted inside them. The canvas starts in this colour, which differs from the picture colours
// used, so that areas left undrawn can be told apart.
constexpr Rgb kBackground{20, 30, 40};

bool Is(const RgbaImage& image, int x, int y, Rgb c) {
  const uint8_t* p = image.At(x, y);
  return p[0] == c.r && p[1] == c.g && p[2] == c.b;
}

// The rectangle is not clipped: it must lie within the image, since At checks no bounds. An empty
// rectangle gives 0.
int Count(const RgbaImage& image, Rect r, Rgb c) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) n += Is(image, x, y, c);
  return n;
}

class ArrangerTest : public ::testing::Test {
 protected:
  DosFile Picture(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(dir_.path() / name, bytes);
    return {name, dir_.path() / name};
  }
  // Each test has a fixture of its own, and so a fresh directory that goes, with its pictures,
  // when the test ends.
  TempDir dir_;
};

TEST_F(ArrangerTest, PicturesFillCellsInOrderAndSpareCellsShowTheBackground) {
  const Rgb red{200, 0, 0}, blue{0, 0, 200};
  std::vector<DosFile> pictures = {Picture("RED.GIF", SolidGif(40, 30, red)),
                                   Picture("BLUE.GIF", SolidGif(30, 40, blue))};
  RgbaImage canvas(640, 480, kBackground);
  std::vector<GifStatus> statuses = ArrangePictures(canvas, Grid{2, 2}, pictures);
  EXPECT_EQ(statuses, (std::vector<GifStatus>{GifStatus::kOk, GifStatus::kOk}));

  // The last argument is the length of the name: 7 characters for RED.GIF, 8 for BLUE.GIF below.
  CellLayout first = LayOutCell(640, 480, {2, 2}, 0, 40, 30, 7);
  CellLayout second = LayOutCell(640, 480, {2, 2}, 1, 30, 40, 8);
  // A count equal to the area means that each pixel has the exact colour, so scaling a solid
  // picture must neither shift its colour nor blend its edges.
  EXPECT_EQ(Count(canvas, first.picture, red), first.picture.w * first.picture.h);
  EXPECT_EQ(Count(canvas, second.picture, blue), second.picture.w * second.picture.h);
  // Just outside the picture: background (the scaled picture has no fringe).
  EXPECT_TRUE(Is(canvas, first.picture.x - 1, first.picture.y + 5, kBackground));
  EXPECT_TRUE(Is(canvas, first.picture.x + first.picture.w, first.picture.y + 5, kBackground));
  // The names are written under the pictures.
  Rect label{first.label_x, first.label_y, first.cell.w - (first.label_x - first.cell.x),
             7 * first.label_scale};
  // A low threshold shows that text was drawn without tying the test to the shapes of the glyphs.
  EXPECT_GT(Count(canvas, label, kLabelColour), 20);
  // Cells 2 and 3 have no picture: untouched background.
  for (int cell : {2, 3}) {
    Rect r = CellRect(640, 480, {2, 2}, cell);
    EXPECT_EQ(Count(canvas, r, kBackground), r.w * r.h) << cell;
  }
}

TEST_F(ArrangerTest, UnreadablePicturesGetAMarkedCellWithTheirName) {
  std::vector<uint8_t> truncated_header = SolidGif(40, 30, Rgb{1, 2, 3});
  // Nine bytes hold the 6-byte signature, the screen width and one byte of the height, so the
  // 7-byte screen descriptor breaks off.
  truncated_header.resize(9);
  std::vector<DosFile> pictures = {
      {"GONE.GIF", {}},  // vanished between the listing and the reading
      Picture("EMPTY.GIF", {}),
      Picture("JUNK.GIF", std::vector<uint8_t>(500, 0x55)),
      Picture("SHORT.GIF", truncated_header),
  };
  RgbaImage canvas(640, 480, kBackground);
  std::vector<GifStatus> statuses = ArrangePictures(canvas, Grid{2, 2}, pictures);
  for (int cell = 0; cell < 4; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_EQ(statuses[cell], GifStatus::kUnreadable);
    // These files yield no picture size, so the marked area is expected where a 4 by 3 picture
    // would lie.
    CellLayout l =
        LayOutCell(640, 480, {2, 2}, cell, 4, 3, static_cast<int>(pictures[cell].dos_name.size()));
    EXPECT_GT(Count(canvas, l.picture, kFailureFill), l.picture.w * l.picture.h / 2);
    EXPECT_GT(Count(canvas, l.picture, kFailureColour), l.picture.w * 2);  // frame and cross
    Rect label{l.label_x, l.label_y, l.cell.x + l.cell.w - l.label_x, 7 * l.label_scale};
    EXPECT_GT(Count(canvas, label, kFailureColour), 20);
  }
}

TEST_F(ArrangerTest, TruncatedPictureShowsWhatWasReadWithAWarningName) {
  std::vector<uint8_t> bytes = testing::NoiseGif(200, 200);
  // Keep about the first third: the upper rows decode, the lower ones never come.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 3);
  std::vector<DosFile> pictures = {Picture("CUT.GIF", cut)};
  RgbaImage canvas(640, 480, kBackground);
  ASSERT_EQ(ArrangePictures(canvas, Grid{2, 2}, pictures)[0], GifStatus::kTruncated);
  CellLayout l = LayOutCell(640, 480, {2, 2}, 0, 200, 200, 7);
  const uint8_t* top = canvas.At(l.picture.x + 5, l.picture.y + 2);
  // The palette has no red, and greens from 160 to 250, so an average keeps red at 0 and green
  // near 160 or above. The background, with red 20 and green 30, fails both checks.
  EXPECT_EQ(top[0], 0);
  EXPECT_GT(top[1], 150);  // an average of the picture's greens
  EXPECT_TRUE(Is(canvas, l.picture.x + 5, l.picture.y + l.picture.h - 2, kBackground));
  Rect label{l.label_x, l.label_y, l.cell.x + l.cell.w - l.label_x, 7 * l.label_scale};
  EXPECT_GT(Count(canvas, label, kWarningColour), 20);
}

TEST_F(ArrangerTest, PicturesBeyondTheGridAreLeftOut) {
  std::vector<DosFile> pictures;
  for (int i = 0; i < 6; ++i) {
    pictures.push_back(Picture("P" + std::to_string(i) + ".GIF", SolidGif(8, 8, Rgb{9, 9, 9})));
  }
  RgbaImage canvas(64, 48, kBackground);
  // Six pictures meet four cells: the result has one status for each picture placed, not for each
  // one given.
  EXPECT_EQ(ArrangePictures(canvas, Grid{2, 2}, pictures).size(), 4u);
}

}  // namespace
}  // namespace zembral
