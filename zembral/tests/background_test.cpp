// SPDX-License-Identifier: GPL-3.0-or-later
// The default background as the build made it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "zembral/gif_reader.h"

namespace zembral {
namespace {

TEST(DefaultBackgroundTest, DarkQuietAndSmall) {
  std::ifstream in(ZEMBRAL_BACKGROUND, std::ios::binary);
  RgbaImage image;
  ASSERT_EQ(GifReader::ReadImage(in, {}, image), GifStatus::kOk);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  EXPECT_LT(std::filesystem::file_size(ZEMBRAL_BACKGROUND), 8 * 1024u);
  std::set<uint32_t> colours;
  double light = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const uint8_t* p = &image.pixels[i];
    colours.insert(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    light += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
  EXPECT_LT(light / (image.width * image.height), 40.0);  // dark, so pictures stand out
  EXPECT_LE(colours.size(), 32u);                         // a few flat colours
  EXPECT_GT(colours.size(), 2u);                          // but not a blank: name and bands
}

}  // namespace
}  // namespace zembral
