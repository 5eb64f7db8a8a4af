// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/lanczos_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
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

using Rows = std::vector<std::vector<uint8_t>>;

// Scales a grey picture (rows of indices) and composes it over a canvas of grey `under`.
std::vector<int> Scale(const Rows& rows, int tw, int th, int under = 0,
                       const std::vector<int>& order = {}) {
  int sw = static_cast<int>(rows[0].size()), sh = static_cast<int>(rows.size());
  LanczosScaler scaler(sw, sh, tw, th);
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

// The kernel from its definition, sinc(x) sinc(x / 3).
double ExactLanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3) return 0.0;
  const double pi_x = std::numbers::pi * x;
  return 3 * std::sin(pi_x) * std::sin(pi_x / 3) / (pi_x * pi_x);
}

// The filter written out plainly: every target pixel a normalised Lanczos-3 sum over all
// source pixels, separable, in linear light, in double precision.
std::vector<int> Reference(const Rows& rows, int tw, int th) {
  int sw = static_cast<int>(rows[0].size()), sh = static_cast<int>(rows.size());
  auto weights = [](int source, int target, int j) {
    double ratio = static_cast<double>(source) / target, blur = std::max(ratio, 1.0);
    std::vector<double> w(source);
    double total = 0;
    for (int i = 0; i < source; ++i)
      total += w[i] = ExactLanczos3((i + 0.5 - (j + 0.5) * ratio) / blur);
    for (double& v : w) v /= total;
    return w;
  };
  std::vector<int> out;
  for (int y = 0; y < th; ++y) {
    std::vector<double> wy = weights(sh, th, y);
    for (int x = 0; x < tw; ++x) {
      std::vector<double> wx = weights(sw, tw, x);
      double sum = 0;
      for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) sum += wy[j] * wx[i] * SrgbToLinear(rows[j][i]);
      out.push_back(LinearToSrgb(static_cast<float>(sum)));
    }
  }
  return out;
}

Rows Pattern(int w, int h) {
  Rows rows(h, std::vector<uint8_t>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = (x * 7 + y * 3) % 200 + 20;
      if (x % 17 == 5 || y % 13 == 4) v = 250;  // thin bright lines
      rows[y][x] = static_cast<uint8_t>(v);
    }
  return rows;
}

TEST(LanczosScalerTest, KernelAndTransferCurve) {
  EXPECT_DOUBLE_EQ(Lanczos3(0), 1.0);
  EXPECT_NEAR(Lanczos3(0.5), 0.607927, 1e-6);  // sinc(1/2) sinc(1/6)
  EXPECT_NEAR(Lanczos3(-0.5), 0.607927, 1e-6);
  EXPECT_NEAR(Lanczos3(1.5), -0.135095, 1e-6);
  for (double x : {1.0, 2.0, 3.0, 4.5}) EXPECT_NEAR(Lanczos3(x), 0.0, 1e-12) << x;
  // Between its samples, the kernel is as good as its definition.
  for (double x = -3.2; x < 3.2; x += 0.000731)
    ASSERT_NEAR(Lanczos3(x), ExactLanczos3(x), 3e-7) << x;
  // Every level comes back; mid-grey in light is sRGB 188, not 128.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(LinearToSrgb(SrgbToLinear(v)), v) << v;
  EXPECT_NEAR(SrgbToLinear(188), 0.5, 0.003);
  EXPECT_EQ(LinearToSrgb(0.5f), 188);
  EXPECT_EQ(LinearToSrgb(-0.2f), 0);
  EXPECT_EQ(LinearToSrgb(1.7f), 255);
}

// Shrinking, enlarging, odd ratios, and ratios wide (or tall) enough for columns to be
// summed in runs (or rows in groups) first: all against the filter computed the slow way.
TEST(LanczosScalerTest, MatchesTheFilterAtAnyRatio) {
  struct Case {
    int sw, sh, tw, th, tolerance;
  };
  for (const Case& c :
       {Case{16, 12, 8, 6, 1}, Case{37, 23, 11, 7, 1}, Case{9, 7, 20, 15, 1}, Case{50, 3, 17, 2, 1},
        Case{300, 8, 10, 3, 2}, Case{1000, 5, 7, 1, 2}, Case{8, 300, 3, 10, 2},
        Case{5, 1000, 1, 7, 2}, Case{400, 310, 19, 13, 2}}) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th);
    Rows rows = Pattern(c.sw, c.sh);
    std::vector<int> got = Scale(rows, c.tw, c.th), want = Reference(rows, c.tw, c.th);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], c.tolerance) << i;
  }
}

TEST(LanczosScalerTest, FlatStaysFlatAndFineLinesKeepTheirLight) {
  for (int target : {1, 3, 5, 12, 40}) {
    Rows flat(9, std::vector<uint8_t>(25, 90));
    for (int v : Scale(flat, target, 3)) EXPECT_EQ(v, 90) << target;
  }
  // Alternate black and white columns shrunk to a quarter: half the light, which is sRGB
  // 188. Averaged as stored it would be 128, visibly darker than the lines look from afar.
  // (The kernel, cut off at the picture's edges, rings a little there.)
  Rows stripes(8, std::vector<uint8_t>(64));
  for (auto& row : stripes)
    for (int x = 0; x < 64; ++x) row[x] = x % 2 ? 254 : 0;
  std::vector<int> shrunk = Scale(stripes, 16, 2);
  for (int x = 2; x < 14; ++x) EXPECT_NEAR(shrunk[x], 188, 2) << x;
}

TEST(LanczosScalerTest, TransparencyShowsWhatIsUnder) {
  // Left half transparent, right half grey 100, shrunk by ten: away from the edge between
  // them each side shows as it is.
  Rows rows(20, std::vector<uint8_t>(80, 100));
  for (auto& row : rows) std::fill(row.begin(), row.begin() + 40, 255);
  std::vector<int> halves = Scale(rows, 8, 2, 50);
  EXPECT_EQ(halves[0], 50);
  EXPECT_EQ(halves[7], 100);
  // Half covered: half of each in light.
  Rows half = {{255, 200}, {255, 200}};
  int mixed = LinearToSrgb(0.5f * (SrgbToLinear(200) + SrgbToLinear(50)));
  EXPECT_NEAR(Scale(half, 1, 1, 50)[0], mixed, 1);
}

TEST(LanczosScalerTest, RowsNeverDeliveredStayBackground) {
  Rows rows(8, std::vector<uint8_t>(4, 200));
  LanczosScaler scaler(4, 8, 4, 8);
  Palette greys = Greys();
  for (int y = 0; y < 4; ++y) scaler.AddRow(y, 0, 4, rows[y].data(), greys);  // then it ended
  RgbaImage canvas(4, 8, Rgb{7, 7, 7});
  scaler.ComposeOnto(canvas, 0, 0);
  EXPECT_EQ(canvas.At(1, 0)[0], 200);
  EXPECT_EQ(canvas.At(1, 7)[0], 7);
}

// GIF's interlaced order: every 8th row from 0, every 8th from 4, every 4th from 2, then
// the odd ones.
std::vector<int> Interlaced(int height) {
  std::vector<int> order;
  for (auto [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
    for (int y = first; y < height; y += step) order.push_back(y);
  return order;
}

TEST(LanczosScalerTest, RowOrderDoesNotMatter) {
  Rows rows = Pattern(7, 9);
  EXPECT_EQ(Scale(rows, 3, 4, 0, Interlaced(9)), Scale(rows, 3, 4));
  // Shrunk steeply enough for rows to be summed in groups, which interlacing delivers a
  // row at a time: the same picture, but for the order of the float sums.
  Rows tall = Pattern(7, 203);
  std::vector<int> in_order = Scale(tall, 3, 5), interlaced = Scale(tall, 3, 5, 0, Interlaced(203));
  for (size_t i = 0; i < in_order.size(); ++i) EXPECT_NEAR(interlaced[i], in_order[i], 1) << i;
}

// Frames narrower than the picture arrive as spans; split rows must give the same picture.
TEST(LanczosScalerTest, WholeRowsAndSpansAgree) {
  const int source = 437;
  for (int target : {1, 5, 11, 60, 436, 437, 900}) {
    SCOPED_TRACE(target);
    LanczosScaler whole(source, 3, target, 2), split(source, 3, target, 2);
    Palette greys = Greys();
    Rows rows = Pattern(source, 3);
    for (int y = 0; y < 3; ++y) {
      whole.AddRow(y, 0, source, rows[y].data(), greys);
      split.AddRow(y, 0, 113, rows[y].data(), greys);
      split.AddRow(y, 113, source - 113, rows[y].data() + 113, greys);
    }
    RgbaImage a(target, 2), b(target, 2);
    whole.ComposeOnto(a, 0, 0);
    split.ComposeOnto(b, 0, 0);
    for (size_t i = 0; i < a.pixels.size(); ++i) EXPECT_NEAR(a.pixels[i], b.pixels[i], 1) << i;
  }
}

TEST(LanczosScalerTest, SpansAndOutOfRangeRowsAreSafe) {
  LanczosScaler scaler(10, 4, 5, 2);
  Palette greys = Greys();
  std::vector<uint8_t> row(10, 100);
  scaler.AddRow(-1, 0, 10, row.data(), greys);
  scaler.AddRow(4, 0, 10, row.data(), greys);
  scaler.AddRow(0, 8, 5, row.data(), greys);  // beyond the right edge: ignored
  scaler.AddRow(0, 4, 0, row.data(), greys);
  scaler.AddRow(0, 4, 2, row.data(), greys);  // columns 4-5 of one row
  RgbaImage canvas(5, 2);
  scaler.ComposeOnto(canvas, 0, 0);
  EXPECT_GT(canvas.At(2, 0)[0], 0);  // the span's own column shows it
  // Composing partly off the canvas clips.
  scaler.ComposeOnto(canvas, 3, 1);
}

}  // namespace
}  // namespace zembral
