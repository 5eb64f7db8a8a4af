// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace zembral {
namespace {

// A GIF around the image data, read back by giflib: the indices it decodes, empty on error.
std::vector<uint8_t> DecodeWithGiflib(const std::vector<uint8_t>& data, int width, int height,
                                      int bits) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '7', 'a'};
  auto word = [&gif](int v) {
    gif.push_back(static_cast<uint8_t>(v));
    gif.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(width);
  word(height);
  gif.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
  gif.insert(gif.end(), {0, 0});
  for (int i = 0; i < (1 << bits); ++i) gif.insert(gif.end(), {uint8_t(i), uint8_t(i), 0});
  gif.push_back(0x2c);
  word(0);
  word(0);
  word(width);
  word(height);
  gif.push_back(0);
  gif.insert(gif.end(), data.begin(), data.end());
  gif.push_back(0x3b);
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
  } source{&gif};
  auto read = [](GifFileType* g, GifByteType* to, int n) {
    auto* s = static_cast<Source*>(g->UserData);
    int got = static_cast<int>(std::min<size_t>(n, s->bytes->size() - s->at));
    std::memcpy(to, s->bytes->data() + s->at, got);
    s->at += got;
    return got;
  };
  int error = 0;
  GifFileType* file = DGifOpen(&source, read, &error);
  if (!file) return {};
  std::vector<uint8_t> indices;
  if (DGifSlurp(file) == GIF_OK && file->ImageCount == 1) {
    const uint8_t* raster = file->SavedImages[0].RasterBits;
    indices.assign(raster, raster + static_cast<size_t>(width) * height);
  }
  DGifCloseFile(file, &error);
  return indices;
}

// Runs of random length and value: long enough to fill the string table several times.
std::vector<uint8_t> Runs(size_t count, int bits, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> indices;
  while (indices.size() < count) {
    uint8_t value = static_cast<uint8_t>(random() % (1u << bits));
    indices.insert(indices.end(), 1 + random() % 6, value);
  }
  indices.resize(count);
  return indices;
}

TEST(GifLzwTest, ExactCodesDecodeToTheSameIndicesAtEveryWidth) {
  const int width = 300, height = 200;
  for (int bits = 1; bits <= 8; ++bits) {
    SCOPED_TRACE(bits);
    for (unsigned seed : {1u, 2u}) {
      std::vector<uint8_t> indices = Runs(static_cast<size_t>(width) * height, bits, seed);
      if (seed == 2) std::fill(indices.begin(), indices.end(), uint8_t(1 % (1 << bits)));
      const std::vector<uint8_t> original = indices;
      std::vector<uint8_t> data;
      AppendLzw(indices, bits, LzwLatitude{}, data);
      EXPECT_EQ(indices, original);
      EXPECT_EQ(DecodeWithGiflib(data, width, height, bits), original);
    }
  }
}

// An image cut into stripes of uneven length (one of a single pixel, some filling the string
// table several times) decodes as the one image, at the narrowest and widest codes.
TEST(GifLzwTest, StripesDecodeAsOneImage) {
  const int width = 300, height = 200;
  const size_t pixels = static_cast<size_t>(width) * height;
  const std::vector<std::vector<size_t>> cuts = {
      {0, pixels}, {0, 1, pixels}, {0, 7, 20000, 20001, pixels}, {0, 30000, 59999, pixels}};
  for (int bits : {1, 8}) {
    const std::vector<uint8_t> indices = Runs(pixels, bits, 3);
    for (const auto& cut : cuts) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << cut.size() - 1 << " stripes");
      std::vector<LzwStripe> stripes;
      for (size_t k = 0; k + 1 < cut.size(); ++k)
        stripes.push_back(
            EncodeLzwStripe(indices.data(), cut[k], cut[k + 1], bits, LzwLatitude{}, nullptr));
      std::vector<uint8_t> data;
      AppendLzw(stripes, bits, data);
      EXPECT_EQ(DecodeWithGiflib(data, width, height, bits), indices);
      EXPECT_EQ(LzwSize(stripes, bits), data.size());
    }
  }
}

// A textured gradient: each pixel's nearest entry of a 64-grey palette, plus a pinned entry
// (a label colour) on some pixels and near others' colours.
struct Textured {
  RgbaImage canvas{256, 160};
  std::vector<Rgb> palette;
  std::vector<uint8_t> nearest;
  LzwLatitude latitude;
};

Textured MakeTextured(int tolerance) {
  Textured t;
  for (int i = 0; i < 64; ++i) {
    uint8_t v = static_cast<uint8_t>(i * 4);
    t.palette.push_back(Rgb{v, v, v});
  }
  t.palette[40] = Rgb{161, 160, 160};  // the label colour, beside a grey of 160
  std::mt19937 random(5);
  for (int y = 0; y < t.canvas.height; ++y)
    for (int x = 0; x < t.canvas.width; ++x) {
      int v = std::clamp(x + static_cast<int>(random() % 13) - 6, 0, 252);
      bool label = (x / 4 + y / 4) % 7 == 0;
      uint8_t g = static_cast<uint8_t>(v);
      t.canvas.Set(x, y, label ? t.palette[40] : Rgb{g, g, g});
      int index = label ? 40 : (v + 2) / 4;
      if (!label && index == 40) index = 41;  // a photo pixel never takes the label colour
      t.nearest.push_back(static_cast<uint8_t>(index));
    }
  t.latitude.canvas = &t.canvas;
  t.latitude.palette = t.palette.data();
  t.latitude.pinned[40] = true;
  t.latitude.tolerance = tolerance;
  return t;
}

int Squared(const uint8_t* p, const Rgb& c) {
  int dr = p[0] - c.r, dg = p[1] - c.g, db = p[2] - c.b;
  return dr * dr + dg * dg + db * db;
}

// Latitude buys bytes, more of it more bytes, and what is written is what decodes: every
// pixel within its bound of its own colour, label pixels and label colour untouched.
TEST(GifLzwTest, LatitudeShortensTheCodesWithinItsBoundAndSparesPinnedColours) {
  size_t previous = SIZE_MAX;
  for (int tolerance : {0, 64, 256, 1024}) {
    SCOPED_TRACE(tolerance);
    Textured t = MakeTextured(tolerance);
    std::vector<uint8_t> indices = t.nearest;
    std::vector<uint8_t> data;
    AppendLzw(indices, 6, t.latitude, data);
    EXPECT_EQ(DecodeWithGiflib(data, t.canvas.width, t.canvas.height, 6), indices);
    EXPECT_LT(data.size(), previous);
    // In stripes, the same choices within each and the same bound.
    std::vector<uint8_t> striped = t.nearest, striped_data;
    const size_t half = striped.size() / 2;
    AppendLzw(
        {EncodeLzwStripe(t.nearest.data(), 0, half, 6, t.latitude, striped.data()),
         EncodeLzwStripe(t.nearest.data(), half, striped.size(), 6, t.latitude, striped.data())},
        6, striped_data);
    EXPECT_EQ(DecodeWithGiflib(striped_data, t.canvas.width, t.canvas.height, 6), striped);
    previous = data.size();
    int changed = 0;
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* p = &t.canvas.pixels[i * 4];
      ASSERT_EQ(indices[i] == 40, t.nearest[i] == 40) << "pixel " << i;
      // On greys the luma weighting only narrows the bound in RGB distance.
      ASSERT_LE(Squared(p, t.palette[indices[i]]), Squared(p, t.palette[t.nearest[i]]) + tolerance)
          << "pixel " << i;
      ASSERT_EQ(striped[i] == 40, t.nearest[i] == 40) << "pixel " << i;
      ASSERT_LE(Squared(p, t.palette[striped[i]]), Squared(p, t.palette[t.nearest[i]]) + tolerance)
          << "pixel " << i;
      changed += indices[i] != t.nearest[i];
    }
    if (tolerance == 0) {
      EXPECT_EQ(changed, 0);
    } else {
      EXPECT_GT(changed, 0);
    }
  }
}

// Parts with tolerances of their own: each part's pixels keep to its bound. A part given
// none loses nothing (it may only take a colour exactly as near) while its neighbour takes
// latitude.
TEST(GifLzwTest, EachPartKeepsToItsOwnTolerance) {
  Textured t = MakeTextured(256);
  std::vector<uint8_t> part(t.nearest.size());
  for (size_t i = 0; i < part.size(); ++i) part[i] = (i / t.canvas.width) < 80 ? 0 : 1;
  const int part_tolerance[2] = {0, 512};
  t.latitude.part = part.data();
  t.latitude.part_tolerance = part_tolerance;
  std::vector<uint8_t> indices = t.nearest;
  std::vector<uint8_t> data;
  AppendLzw(indices, 6, t.latitude, data);
  EXPECT_EQ(DecodeWithGiflib(data, t.canvas.width, t.canvas.height, 6), indices);
  int changed[2] = {0, 0};
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* p = &t.canvas.pixels[i * 4];
    ASSERT_LE(Squared(p, t.palette[indices[i]]),
              Squared(p, t.palette[t.nearest[i]]) + part_tolerance[part[i]])
        << "pixel " << i;
    changed[part[i]] += indices[i] != t.nearest[i];
  }
  EXPECT_GT(changed[1], 4 * changed[0]);
}

}  // namespace
}  // namespace zembral
