// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_writer.h"

#include <gtest/gtest.h>

#include <cmath>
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
  return 10 * std::log10(255.0 * 255.0 / (squared / (a.pixels.size() * 3 / 4)));
}

TEST(GifWriterTest, FewColoursComeBackExactlyInASmallPalette) {
  RgbaImage canvas(64, 48, Rgb{10, 20, 30});
  canvas.FillRect(5, 5, 20, 10, Rgb{250, 240, 230});
  canvas.FillRect(30, 20, 3, 3, kLabelColour);
  QuantiseOptions exact;
  exact.quality = 100;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeGif(canvas, exact, bytes, error)) << error;
  EXPECT_EQ(bytes[10] & 7, 1);  // a global map of 4 entries: no colour wasted
  RgbaImage back = Decode(bytes);
  ASSERT_EQ(back.width, 64);
  ASSERT_EQ(back.height, 48);
  EXPECT_EQ(back.pixels, canvas.pixels);
}

TEST(GifWriterTest, ManyColoursStayCloseAndFixedColoursExact) {
  RgbaImage canvas(256, 128);
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      canvas.Set(x, y,
                 Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 2),
                     static_cast<uint8_t>((x + 2 * y) / 3)});
  canvas.FillRect(0, 0, 2, 2, kLabelColour);
  auto encode = [&](int quality, double& psnr) {
    QuantiseOptions options;
    options.quality = quality;
    options.fixed_colours = {kLabelColour};
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeGif(canvas, options, bytes, error)) << error;
    RgbaImage back = Decode(bytes);
    psnr = Psnr(canvas, back);
    EXPECT_EQ(back.At(1, 1)[0], kLabelColour.r);
    EXPECT_EQ(back.At(1, 1)[2], kLabelColour.b);
    return bytes.size();
  };
  // The quality target trades bytes for fidelity; both stay faithful.
  double best = 0, default_psnr = 0;
  size_t best_size = encode(100, best);
  size_t default_size = encode(QuantiseOptions{}.quality, default_psnr);
  EXPECT_GT(best, 34.0) << best;
  EXPECT_GT(default_psnr, 30.0) << default_psnr;
  EXPECT_LE(default_size, best_size);
  // Error diffusion (which the preview leaves off) still gives a faithful picture.
  QuantiseOptions dithered;
  dithered.dithering = 1.0f;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeGif(canvas, dithered, bytes, error)) << error;
  RgbaImage back = Decode(bytes);
  ASSERT_EQ(back.pixels.size(), canvas.pixels.size());
  EXPECT_GT(Psnr(canvas, back), 28.0);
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
