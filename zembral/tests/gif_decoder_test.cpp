// SPDX-License-Identifier: GPL-3.0-or-later
// Our decoder against giflib's, frame by frame and pixel by pixel: on every file of the shared
// corpus (real pictures and the hard cases of other decoders' test suites), and on small
// streams made here to reach each of the LZW decoder's paths.
#include "zembral/gif_decoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <sstream>
#include <string>

#include "zembral/tests/gif_fixtures.h"
#include "zembral/tests/gif_frame_dump.h"

namespace zembral {
namespace {

namespace fs = std::filesystem;
using testing::DumpWithGiflib;
using testing::DumpWithOurs;

// Empty where both agree, else where they part.
std::string Difference(const std::vector<uint8_t>& bytes) {
  testing::DumpedGif ours = DumpWithOurs(bytes.data(), bytes.size());
  testing::DumpedGif giflib = DumpWithGiflib(bytes.data(), bytes.size());
  if (ours == giflib) return "";
  std::ostringstream out;
  testing::DescribeDifference(ours, giflib, out);
  return out.str();
}

TEST(GifDecoderTest, EveryFrameOfTheCorpusMatchesGiflib) {
  const fs::path corpus = TORBAN_GIF_CORPUS;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0, frames = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md" ||
        entry.path().extension() == ".tsv" || entry.path().extension() == ".txt")
      continue;
    std::vector<uint8_t> bytes = testing::ReadBytes(entry.path());
    EXPECT_EQ(Difference(bytes), "") << entry.path();
    frames += static_cast<int>(DumpWithOurs(bytes.data(), bytes.size()).frames.size());
    ++files;
  }
  EXPECT_GT(files, 200);
  EXPECT_GT(frames, files);  // the animations' frames were reached too
}

// Image data from codes, each written in the width a decoder reads it in.
std::vector<uint8_t> Codes(int code_size, const std::vector<int>& codes) {
  const int clear = 1 << code_size, eof = clear + 1;
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  int held = 0, since_clear = 0;
  for (int code : codes) {
    int width = std::min(
        12, std::max(code_size + 1,
                     static_cast<int>(std::bit_width(static_cast<unsigned>(eof + since_clear)))));
    acc |= static_cast<uint64_t>(code) << held;
    held += width;
    since_clear = code == clear ? 0 : since_clear + 1;
    for (; held >= 8; held -= 8, acc >>= 8) bytes.push_back(static_cast<uint8_t>(acc));
  }
  if (held > 0) bytes.push_back(static_cast<uint8_t>(acc));
  return bytes;
}

// A GIF of one width x height frame over a 4-entry map, with the given LZW data cut into
// sub-blocks of `block` bytes; `terminated` ends it in the block terminator and the trailer.
std::vector<uint8_t> Gif(int width, int height, int code_size, const std::vector<uint8_t>& data,
                         bool terminated = true, bool interlaced = false, size_t block = 255) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&](int v) {
    gif.push_back(static_cast<uint8_t>(v));
    gif.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(width);
  word(height);
  gif.insert(gif.end(), {0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  gif.push_back(',');
  word(0);
  word(0);
  word(width);
  word(height);
  gif.push_back(interlaced ? 0x40 : 0);
  gif.push_back(static_cast<uint8_t>(code_size));
  for (size_t at = 0; at < data.size(); at += block) {
    size_t n = std::min(block, data.size() - at);
    gif.push_back(static_cast<uint8_t>(n));
    gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  if (terminated) gif.insert(gif.end(), {0, ';'});
  return gif;
}

TEST(GifDecoderTest, StringsComeOutWhole) {
  // Code size 2: clear 4, end 5, the first entry 6. The literal 1, then 6 used in the code
  // that defines it (1 1), then 6 again.
  auto bytes = Gif(5, 1, 2, Codes(2, {4, 1, 6, 6, 5}));
  testing::DumpedGif gif = DumpWithOurs(bytes.data(), bytes.size());
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(gif.frames[0].lines, 1);
  EXPECT_EQ(gif.frames[0].pixels, (std::vector<uint8_t>{1, 1, 1, 1, 1}));
  // Strings of 2 to 195 pixels, longer than a head of eight, over line ends.
  std::vector<int> codes = {4, 3};
  for (int k = 6; k < 200; ++k) codes.push_back(k);
  bytes = Gif(300, 20, 2, Codes(2, codes));
  gif = DumpWithOurs(bytes.data(), bytes.size());
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(gif.frames[0].lines, 20);
  EXPECT_EQ(gif.frames[0].pixels, std::vector<uint8_t>(300 * 20, 3));
  EXPECT_EQ(Difference(bytes), "");
}

struct Case {
  const char* name;
  std::vector<uint8_t> gif;
};

std::vector<int> Repeat(int code, int times) {
  return std::vector<int>(static_cast<size_t>(times), code);
}

std::vector<int> Join(std::vector<std::vector<int>> parts) {
  std::vector<int> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GifDecoderTest, DamagedAndUnusualStreamsMatchGiflib) {
  // Code size 2: clear 4, end 5, the first entry 6.
  const std::vector<Case> cases = {
      {"a string defined by its own use", Gif(7, 1, 2, Codes(2, {4, 1, 6, 6, 5}))},
      {"a code beyond the table", Gif(8, 1, 2, Codes(2, {4, 1, 2, 9, 3, 7, 5}))},
      {"beyond the table, then a clear", Gif(8, 1, 2, Codes(2, {4, 1, 12, 4, 2, 6, 6, 5}))},
      {"a string first after a clear", Gif(4, 1, 2, Codes(2, {4, 6, 1, 1, 5}))},
      {"the end code before the last pixel", Gif(6, 1, 2, Codes(2, {4, 1, 2, 5}))},
      {"no end code", Gif(3, 1, 2, Codes(2, {4, 1, 2, 3}))},
      {"no terminator after the last pixel", Gif(3, 1, 2, Codes(2, {4, 1, 2, 3, 5}), false)},
      {"data ending before the last line", Gif(3, 3, 2, Codes(2, {4, 1, 2, 3, 1, 2}))},
      {"codes of one bit (code size 0)", Gif(5, 1, 0, Codes(0, {1, 0, 3, 0, 0, 2}))},
      {"code size 1", Gif(6, 1, 1, Codes(1, {2, 1, 0, 4, 5, 3}))},
      {"code size 9", Gif(4, 1, 9, Codes(9, {512, 300, 1, 514, 513}))},
      {"code size 12", Gif(4, 1, 12, {0, 0, 0, 0})},
      {"one long string per line", Gif(300, 20, 2, Codes(2, Join({{4, 1}, [] {
                                                      std::vector<int> c;
                                                      for (int k = 6; k < 200; ++k) c.push_back(k);
                                                      return c;
                                                    }()})))},
      {"the table full without a clear", Gif(64, 80, 2, Codes(2, Join({{4}, Repeat(3, 4500)})))},
      {"a full table, then more codes",
       Gif(64, 100, 2, Codes(2, Join({{4, 0}, [] {
                                        std::vector<int> c;
                                        for (int k = 1; k < 4200; ++k) c.push_back(k % 4);
                                        return c;
                                      }(), {4095, 4000, 6, 5}})))},
      {"a cycle of prefixes", Gif(50, 1, 2, Codes(2, {4, 1, 10, 8, 7, 9, 10, 11, 5}))},
      {"interlaced, 5 rows", Gif(3, 5, 2, Codes(2, Join({{4}, Repeat(1, 15), {5}})), true, true)},
      {"interlaced, 1 row", Gif(3, 1, 2, Codes(2, {4, 2, 2, 2, 5}), true, true)},
      {"a sub-block of one byte each", Gif(16, 16, 2, Codes(2, Join({{4}, Repeat(2, 90), {5}})),
                                           true, false, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(Difference(c.gif), "") << c.name;
}

TEST(GifDecoderTest, EveryCutOfAPictureMatchesGiflib) {
  testing::FixtureGif spec{40, 30, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {}};
  for (bool interlace : {false, true}) {
    testing::FixtureFrame frame;
    frame.width = 40;
    frame.height = 30;
    frame.interlace = interlace;
    for (int i = 0; i < 40 * 30; ++i) frame.indices.push_back(static_cast<uint8_t>(i * i / 7 % 4));
    spec.frames = {frame, frame};
    spec.frames[1].transparent = 2;
    const std::vector<uint8_t> whole = testing::MakeGif(spec);
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      ASSERT_EQ(Difference(part), "") << "cut at " << cut << " of " << whole.size();
    }
    // One flipped byte at every place of the data.
    for (size_t at = 0; at < whole.size(); ++at) {
      std::vector<uint8_t> flipped = whole;
      flipped[at] ^= static_cast<uint8_t>(0x5a);
      ASSERT_EQ(Difference(flipped), "") << "byte " << at << " flipped";
    }
  }
}

}  // namespace
}  // namespace zembral
