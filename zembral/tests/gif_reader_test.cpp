// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "zembral/tests/gif_fixtures.h"

namespace zembral {
namespace {

using testing::FixtureFrame;
using testing::FixtureGif;
using testing::MakeGif;

// Records every delivered pixel as RGBA and how often rows arrived.
class Recorder : public RowSink {
 public:
  // The palette holds four bytes an entry (red, green, blue, alpha), hence the index times 4. A
  // pixel delivered twice replaces its earlier value, so pixels.size() counts distinct positions.
  void AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) override {
    for (int i = 0; i < n; ++i) {
      const uint8_t* c = &palette[indices[i] * 4];
      pixels[{x0 + i, y}] = {c[0], c[1], c[2], c[3]};
    }
    // Counts calls, not distinct rows, so a row delivered twice or in two spans shows up here
    // though not in the map.
    ++rows;
  }
  // Looking up a pixel that never arrived inserts it as all zeros and makes the map grow. Check
  // pixels.size() before calling this, and use Has() to ask whether a pixel was delivered.
  std::array<int, 4> At(int x, int y) { return pixels[{x, y}]; }
  bool Has(int x, int y) const { return pixels.count({x, y}) > 0; }
  std::map<std::pair<int, int>, std::array<int, 4>> pixels;
  int rows = 0;
};

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// The indices run in diagonals (row 0 is 0 1 2 0 ..., row 1 is 1 2 0 1 ...), so a shift by one
// column or row changes the picture. They count from the frame's own corner, not the screen's.
FixtureFrame Frame(int left, int top, int w, int h) {
  FixtureFrame f;
  f.left = left;
  f.top = top;
  f.width = w;
  f.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.indices.push_back(static_cast<uint8_t>((x + y) % 3));
  return f;
}

// The size is stored before the status is looked at, so callers get it even when the constructor
// has refused the input. A refusal is returned as it is, because Decode would answer with a status
// of its own.
GifStatus Read(const std::vector<uint8_t>& bytes, Recorder& out, int* width = nullptr,
               int* height = nullptr) {
  GifReader reader(bytes.data(), bytes.size());
  if (width) *width = reader.Width();
  if (height) *height = reader.Height();
  if (reader.Status() != GifStatus::kOk) return reader.Status();
  return reader.Decode(out);
}

TEST(GifReaderTest, DecodesColoursAndSize) {
  FixtureGif gif{5, 4, {kRed, kGreen, kBlue, kWhite}, {Frame(0, 0, 5, 4)}};
  Recorder out;
  int w = 0, h = 0;
  ASSERT_EQ(Read(MakeGif(gif), out, &w, &h), GifStatus::kOk);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(out.pixels.size(), 20u);
  EXPECT_EQ(out.At(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(out.At(1, 0), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(out.At(4, 3), (std::array<int, 4>{0, 255, 0, 255}));  // (4+3)%3 = 1
}

// Eleven rows give all four interlace passes work: rows 0 and 8, then 4, then 2, 6 and 10, then
// the five odd ones. The map ignores arrival order, and the row count shows that none came twice.
TEST(GifReaderTest, InterlacedGivesTheSamePicture) {
  FixtureGif plain{7, 11, {kRed, kGreen, kBlue, kWhite}, {Frame(0, 0, 7, 11)}};
  FixtureGif interlaced = plain;
  interlaced.frames[0].interlace = true;
  Recorder a, b;
  ASSERT_EQ(Read(MakeGif(plain), a), GifStatus::kOk);
  ASSERT_EQ(Read(MakeGif(interlaced), b), GifStatus::kOk);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(b.rows, 11);
}

TEST(GifReaderTest, LocalMapAndTransparency) {
  FixtureGif gif{2, 1, {kRed, kGreen}, {}};
  FixtureFrame f = Frame(0, 0, 2, 1);
  f.indices = {0, 1};
  f.local_map = {kBlue, kWhite};
  f.transparent = 1;
  gif.frames.push_back(f);
  Recorder out;
  ASSERT_EQ(Read(MakeGif(gif), out), GifStatus::kOk);
  EXPECT_EQ(out.At(0, 0), (std::array<int, 4>{0, 0, 255, 255}));  // local, not global
  EXPECT_EQ(out.At(1, 0)[3], 0);                                  // transparent
}

// giflib's encoder cannot write an index its map lacks, so this one is made by hand: a
// two-colour map and one pixel of index 3 (LZW codes clear, 3, end in three bits each).
TEST(GifReaderTest, IndexBeyondTheMapIsBlack) {
  // The data bytes 0x5c 0x01 are 0x15c, read from the lowest bit up: 4 (clear), 3 (the pixel), 5
  // (end). A minimum code size of 2 makes clear 4 and end 5.
  std::vector<uint8_t> bytes = {'G',  'I', 'F',  '8',  '9', 'a', 1, 0,   1, 0,
                                0x80, 0,   0,    255,  0,   0,   0, 255, 0,     // the map
                                0x2c, 0,   0,    0,    0,   1,   0, 1,   0, 0,  // the frame
                                2,    2,   0x5c, 0x01, 0,   0x3b};
  Recorder out;
  ASSERT_EQ(Read(bytes, out), GifStatus::kOk);
  EXPECT_EQ(out.At(0, 0), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST(GifReaderTest, FramePartlyOutsideTheScreenIsClipped) {
  FixtureGif gif{4, 4, {kRed, kGreen, kBlue, kWhite}, {Frame(2, 3, 5, 5)}};
  Recorder out;
  ASSERT_EQ(Read(MakeGif(gif), out), GifStatus::kOk);
  // Only columns 2-3 of row 3 lie on the screen; the rest of the screen was never covered.
  EXPECT_EQ(out.pixels.size(), 2u);
  EXPECT_TRUE(out.Has(2, 3));
  EXPECT_TRUE(out.Has(3, 3));
}

TEST(GifReaderTest, FrameEntirelyOutsideDeliversNothing) {
  FixtureGif gif{4, 4, {kRed, kGreen}, {Frame(10, 10, 2, 2)}};
  Recorder out;
  // Having nothing to show is not an error: the status is still kOk.
  EXPECT_EQ(Read(MakeGif(gif), out), GifStatus::kOk);
  EXPECT_TRUE(out.pixels.empty());
}

TEST(GifReaderTest, AnimationYieldsTheFirstFrameOnly) {
  FixtureFrame second = Frame(0, 0, 2, 2);
  // All blue, so drawing the second frame over the first would change the red corner and bring the
  // row count to 4.
  second.indices.assign(4, 2);
  FixtureGif gif{2, 2, {kRed, kGreen, kBlue, kWhite}, {Frame(0, 0, 2, 2), second}};
  Recorder out;
  ASSERT_EQ(Read(MakeGif(gif), out), GifStatus::kOk);
  EXPECT_EQ(out.At(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(out.rows, 2);
}

TEST(GifReaderTest, TruncatedRasterKeepsTheRowsRead) {
  std::vector<uint8_t> bytes = testing::NoiseGif(200, 200);
  // Noise packs about evenly, so half the bytes hold roughly 100 of the 200 rows. The bounds of 50
  // and 150 leave room for the headers and the varying code length.
  bytes.resize(bytes.size() / 2);
  Recorder out;
  EXPECT_EQ(Read(bytes, out), GifStatus::kTruncated);
  EXPECT_GT(out.rows, 50);
  EXPECT_LT(out.rows, 150);
}

TEST(GifReaderTest, UnreadableInputs) {
  FixtureGif gif{8, 8, {kRed, kGreen}, {Frame(0, 0, 8, 8)}};
  std::vector<uint8_t> good = MakeGif(gif);
  // The first 13 bytes are the signature (6) and the screen descriptor (7). The two-colour map
  // takes the next 6.
  std::vector<uint8_t> header_only(good.begin(), good.begin() + 13);
  std::vector<uint8_t> no_image = header_only;
  no_image.insert(no_image.end(), good.begin() + 13, good.begin() + 13 + 6);  // the map
  no_image.push_back(0x3b);
  // Fourteen bytes, longer than a GIF's header, so it must be the signature that gets it refused
  // and not the length.
  std::vector<uint8_t> not_gif = {'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<uint8_t> broken_lzw = good;
  // Skips the header, map, image descriptor (10) and code size (1), so the zeros start at the
  // first block's length byte. The last two bytes, the block terminator and the trailer, stay.
  for (size_t i = 13 + 6 + 10 + 1; i < broken_lzw.size() - 2; ++i) broken_lzw[i] = 0;
  for (const auto& bytes : {std::vector<uint8_t>{}, header_only, no_image, not_gif}) {
    Recorder out;
    EXPECT_EQ(Read(bytes, out), GifStatus::kUnreadable);
    EXPECT_TRUE(out.pixels.empty());
  }
  Recorder out;
  GifStatus status = Read(broken_lzw, out);  // garbage codes: never a crash
  // Which failure is reported is left open.
  EXPECT_NE(status, GifStatus::kOk);
}

// A screen and frame of 20000x20000 with a few bytes of data: refused before any decoding.
TEST(GifReaderTest, PixelBudgetRefusesHugePicturesAtOnce) {
  auto huge = [](int screen, int frame) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores its sizes low byte first: 20000 is 0x4e20, written as 0x20 0x4e.
    auto word = [&b](int v) {
      b.push_back(static_cast<uint8_t>(v & 0xff));
      b.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(screen);
    word(screen);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2c});
    word(0);
    word(0);
    word(frame);
    word(frame);
    // The codes 0x4c 0x01 are clear, 1, end: a single pixel for a frame that claims 400 million.
    b.insert(b.end(), {0, 2, 2, 0x4c, 0x01, 0, 0x3b});
    return b;
  };
  // The small screen and the zero screen make sure that the frame's size is held to the budget
  // too, not just the screen's.
  for (auto [screen, frame] :
       {std::pair{20000, 20000}, std::pair{100, 20000}, std::pair{0, 20000}}) {
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> bytes = huge(screen, frame);
    GifReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.Status(), GifStatus::kTooLarge) << screen << " " << frame;
    Recorder out;
    EXPECT_EQ(reader.Decode(out), GifStatus::kUnreadable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST(GifReaderTest, ZeroScreenTakesTheFrameExtent) {
  FixtureGif gif{0, 0, {kRed, kGreen}, {Frame(1, 2, 3, 4)}};
  Recorder out;
  int w = 0, h = 0;
  EXPECT_EQ(Read(MakeGif(gif), out, &w, &h), GifStatus::kOk);
  // The extent reaches from the screen's origin to the frame's far edge, 1 + 3 by 2 + 4, so the
  // frame keeps its offset.
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 6);
}

TEST(GifReaderTest, ReadImageComposesOverFill) {
  FixtureGif gif{2, 1, {kRed, kGreen}, {}};
  // The frame covers the left one of two columns, which leaves the other to the fill colour.
  FixtureFrame f = Frame(0, 0, 1, 1);
  f.indices = {0};
  gif.frames.push_back(f);
  std::vector<uint8_t> bytes = MakeGif(gif);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  RgbaImage image;
  ASSERT_EQ(GifReader::ReadImage(in, Rgb{9, 9, 9}, image), GifStatus::kOk);
  EXPECT_EQ(image.At(0, 0)[0], 255);
  EXPECT_EQ(image.At(1, 0)[0], 9);  // not covered by the frame
}

}  // namespace
}  // namespace zembral
