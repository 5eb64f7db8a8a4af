// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "zembral/arranger.h"
#include "zembral/gif_reader.h"
#include "zembral/tests/gif_fixtures.h"

namespace zembral {
namespace {

RgbaImage Decode(const std::vector<uint8_t>& bytes) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  RgbaImage image;
  EXPECT_EQ(GifReader::ReadImage(in, {}, image), GifStatus::kOk);
  return image;
}

double Psnr(const RgbaImage& a, const RgbaImage& b) {
  double squared = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    squared += d * d;
  }
  return 10 *
         std::log10(255.0 * 255.0 / (squared / (static_cast<double>(a.pixels.size()) * 3 / 4)));
}

TEST(GifWriterTest, FewColoursComeBackExactlyInASmallPalette) {
  RgbaImage canvas(64, 48, Rgb{10, 20, 30});
  canvas.FillRect(5, 5, 20, 10, Rgb{250, 240, 230});
  canvas.FillRect(30, 20, 3, 3, kLabelColour);
  QuantiseOptions exact;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeGif(canvas, exact, bytes, error)) << error;
  EXPECT_EQ(bytes[10] & 7, 1);  // a global map of 4 entries: no colour wasted
  RgbaImage back = Decode(bytes);
  ASSERT_EQ(back.width, 64);
  ASSERT_EQ(back.height, 48);
  EXPECT_EQ(back.pixels, canvas.pixels);
}

int Colours(const RgbaImage& image) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    seen.insert(image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2]);
  return static_cast<int>(seen.size());
}

// Smooth colour with fine texture, like a photograph: every colour more costs bytes.
RgbaImage Photo(int width, int height) {
  RgbaImage canvas(width, height);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      int grain = static_cast<int>(noise >> 28) - 8;
      canvas.Set(x, y,
                 Rgb{static_cast<uint8_t>(std::clamp(x + grain, 0, 255)),
                     static_cast<uint8_t>(std::clamp(y * 2 + grain, 0, 255)),
                     static_cast<uint8_t>(std::clamp((x + 2 * y) / 3 - grain, 0, 255))});
    }
  canvas.FillRect(0, 0, 2, 2, kLabelColour);
  return canvas;
}

struct Encoded {
  size_t size;
  double psnr;
  int colours;
};

Encoded EncodeWith(const RgbaImage& canvas, QuantiseOptions options) {
  options.fixed_colours = {kLabelColour};
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeGif(canvas, options, bytes, error)) << error;
  RgbaImage back = Decode(bytes);
  EXPECT_EQ(back.At(1, 1)[0], kLabelColour.r);
  EXPECT_EQ(back.At(1, 1)[2], kLabelColour.b);
  return {bytes.size(), Psnr(canvas, back), Colours(back)};
}

TEST(GifWriterTest, ManyColoursStayCloseAndFixedColoursExact) {
  RgbaImage canvas = Photo(256, 128);
  QuantiseOptions unlimited;
  unlimited.budget = 0;
  Encoded best = EncodeWith(canvas, unlimited);
  EXPECT_GT(best.psnr, 32.0);
  EXPECT_GT(best.colours, 200);
  // Error diffusion (which the preview leaves off) still gives a faithful picture.
  QuantiseOptions dithered = unlimited;
  dithered.dithering = 1.0f;
  EXPECT_GT(EncodeWith(canvas, dithered).psnr, 28.0);
}

// Each budget below what all colours need gets the palette (and the encoder the latitude) that
// fills it: within it, not far under it, and more budget is never less faithful.
TEST(GifWriterTest, TheBudgetChoosesTheColours) {
  RgbaImage canvas = Photo(320, 200);
  QuantiseOptions options;
  options.budget = 0;
  const Encoded full = EncodeWith(canvas, options);
  // A budget all colours fit with room to spare changes nothing: every pixel its nearest.
  options.budget = full.size * 2;
  Encoded fitting = EncodeWith(canvas, options);
  EXPECT_EQ(fitting.size, full.size);
  EXPECT_DOUBLE_EQ(fitting.psnr, full.psnr);
  Encoded previous = full;
  for (double share : {0.95, 0.85, 0.7, 0.55}) {
    SCOPED_TRACE(share);
    options.budget = static_cast<size_t>(full.size * share);
    Encoded got = EncodeWith(canvas, options);
    EXPECT_LE(got.size, options.budget);
    EXPECT_GT(got.size, options.budget * 0.85);
    EXPECT_LE(got.colours, previous.colours);
    EXPECT_LE(got.psnr, previous.psnr + 0.05);
    EXPECT_GT(got.psnr, 24.0);
    previous = got;
  }
  EXPECT_LT(previous.colours, full.colours);  // the smallest budgets take colours away
  // A budget nothing fits: the fewest colours, as small as the canvas can be.
  options.budget = 1024;
  Encoded tiny = EncodeWith(canvas, options);
  EXPECT_LE(tiny.colours, kFewestColours);
  EXPECT_LT(tiny.size, previous.size);
}

double HalfPsnr(const RgbaImage& a, const RgbaImage& b, bool right) {
  double squared = 0;
  const int half = a.width / 2, x0 = right ? half : 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = x0; x < x0 + half; ++x)
      for (int c = 0; c < 3; ++c) {
        double d = static_cast<double>(a.At(x, y)[c]) - b.At(x, y)[c];
        squared += d * d;
      }
  return 10 * std::log10(255.0 * 255.0 / (squared / (3.0 * half * a.height)));
}

// Two cells: a busy picture of colours everywhere and a calm one of a few soft shades, at
// budgets that leave the palette short. Told the cells, the palette serves both alike: the
// calm picture gains more than the busy one loses, so the cells' mean PSNR rises.
TEST(GifWriterTest, EveryCellGetsItsShareOfThePalette) {
  RgbaImage canvas(256, 128);
  std::mt19937 random(7);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      canvas.Set(x, y, Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())});
      const int shade = 90 + (x + y) / 8 + static_cast<int>(random() % 5);
      canvas.Set(128 + x, y, Rgb{uint8_t(shade), uint8_t(shade + 20), uint8_t(shade / 2)});
    }
  for (size_t budget : {size_t{12000}, size_t{20000}}) {
    SCOPED_TRACE(budget);
    QuantiseOptions whole, cells;
    whole.budget = cells.budget = budget;
    cells.parts = Grid{2, 1};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeGif(canvas, whole, bytes, error)) << error;
    RgbaImage plain = Decode(bytes);
    ASSERT_TRUE(EncodeGif(canvas, cells, bytes, error)) << error;
    EXPECT_LE(bytes.size(), budget);
    RgbaImage shared = Decode(bytes);
    const double busy_loss = HalfPsnr(canvas, plain, false) - HalfPsnr(canvas, shared, false);
    const double calm_gain = HalfPsnr(canvas, shared, true) - HalfPsnr(canvas, plain, true);
    EXPECT_GT(calm_gain, 0.5);
    EXPECT_GT(calm_gain, busy_loss);
  }
}

// The palette settles on colours by how many pixels have them, not how many colours are
// near: a flat area keeps its own colour when a few pixels of one close to it share its
// entry, where counting each colour once would meet them halfway.
TEST(GifWriterTest, AColourWeighsByItsPixels) {
  RgbaImage canvas = Photo(256, 128);
  const Rgb flat{40, 200, 90}, near{46, 206, 96};
  canvas.FillRect(128, 0, 128, 128, flat);
  for (int i = 0; i < 12; ++i) canvas.Set(130 + 10 * i, 60, near);
  QuantiseOptions options;
  options.budget = 0;
  options.fixed_colours = {kLabelColour};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeGif(canvas, options, bytes, error)) << error;
  RgbaImage back = Decode(bytes);
  for (int y : {0, 64, 127}) {
    const uint8_t* p = back.At(200, y);
    EXPECT_EQ(p[0], flat.r) << "row " << y;
    EXPECT_EQ(p[1], flat.g) << "row " << y;
    EXPECT_EQ(p[2], flat.b) << "row " << y;
  }
}

// Few enough colours to write exactly, but too many bytes: quantised to fit like any other.
TEST(GifWriterTest, AnExactCanvasOverTheBudgetIsQuantised) {
  RgbaImage canvas(200, 150);
  uint32_t noise = 7;
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t v = static_cast<uint8_t>((noise >> 24) % 120 + x / 2);
      canvas.Set(x, y, Rgb{v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(255 - v)});
    }
  canvas.FillRect(0, 0, 2, 2, kLabelColour);
  ASSERT_LE(Colours(canvas), 256);
  QuantiseOptions options;
  options.budget = 0;
  Encoded exact = EncodeWith(canvas, options);
  EXPECT_EQ(exact.colours, Colours(canvas));
  options.budget = exact.size * 2 / 3;
  Encoded fitted = EncodeWith(canvas, options);
  EXPECT_LE(fitted.size, options.budget);
  EXPECT_LT(fitted.colours, exact.colours);
}

TEST(GifWriterTest, WritesWholeFileOrNothing) {
  testing::TempDir dir;
  RgbaImage canvas(8, 8, Rgb{1, 2, 3});
  std::string error;
  ASSERT_TRUE(WriteGif(canvas, QuantiseOptions{}, dir.path() / "OUT.GIF", error));
  EXPECT_EQ(Decode(testing::ReadBytes(dir.path() / "OUT.GIF")).pixels, canvas.pixels);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "OUT.GIF.$$$"));
  EXPECT_FALSE(WriteGif(canvas, QuantiseOptions{}, dir.path() / "NO" / "OUT.GIF", error));
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace zembral
