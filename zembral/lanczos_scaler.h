// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lanczos-3 scaler in linear light, fed row by row.
//
// Every target pixel is a windowed sinc (three lobes, widened by the ratio when shrinking)
// of the source pixels around it: it keeps detail a box average blurs away and does not
// alias. The sums are taken on linear-light colour, not on the file's sRGB values: averaged
// as stored, a one-pixel white line on black comes out at a fifth of the brightness it
// should have, and fine bright detail (thin lines, text in screenshots, stars) fades.
//
// Rows may arrive in any order and some may never arrive: each source row adds its
// weighted share to the target rows within its reach, and what was never delivered stays
// transparent. Colour is kept premultiplied by coverage, so composing over a background is
// one multiply-add per channel. When shrinking by more than kMaxLanczosRatio, columns are
// first summed in equal runs so each target column reads at most a few dozen values, and
// rows in equal groups so a group is filtered to target columns once, not row by row; a
// run or group is under a sixth of a target pixel, too narrow to change what the eye sees.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "zembral/gif_reader.h"
#include "zembral/rgba_image.h"

namespace zembral {

inline constexpr int kMaxLanczosRatio = 6;

// The kernel, sinc(x) sinc(x / 3) for |x| < 3, else 0.
double Lanczos3(double x);

// sRGB (8 bits) to linear light (0 to 1) and back, rounded to the nearest level.
float SrgbToLinear(uint8_t v);
uint8_t LinearToSrgb(float v);

class LanczosScaler : public RowSink {
 public:
  LanczosScaler(int source_width, int source_height, int target_width, int target_height);

  void AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) override;

  // Puts the scaled picture with its top-left corner at (x, y), over what canvas shows.
  void ComposeOnto(RgbaImage& canvas, int x, int y);

 private:
  using Colour = float __attribute__((vector_size(16)));  // linear r, g, b; coverage
  using Pair = float __attribute__((vector_size(32)));    // two colours side by side

  // A target column reads runs [first, first + count) with weights[offset ...].
  struct Taps {
    int first, count, offset;
  };

  void UsePalette(const Palette& palette);
  // Filters the rows summed in runs_ so far and adds them to the target rows they reach.
  void FlushGroup();
  int GroupBegin(int g) const { return g * group_; }
  int GroupEnd(int g) const { return std::min(GroupBegin(g) + group_, source_height_); }
  double GroupCentre(int g) const { return (GroupBegin(g) + GroupEnd(g)) * 0.5; }
  // The span's runs [run_lo, run_hi) filtered to the target columns they reach, [lo, hi)
  // (lo and hi start at target_width_ and 0). kPairs: in pairs of taps, for cores with
  // registers for two colours (FilterColumnsWide); the sums come out the same either way.
  template <bool kPairs>
  void FilterColumns(int run_lo, int run_hi, int& lo, int& hi);
#if defined(__x86_64__)
  void FilterColumnsWide(int run_lo, int run_hi, int& lo, int& hi);
#endif

  int source_width_, source_height_;
  int target_width_, target_height_;
  int run_;                              // source columns summed into one run
  std::vector<Taps> taps_;               // per target column
  std::vector<float> weights_;           // the columns' weights, per pixel of each run
  double row_ratio_;                     // source rows per target row
  double row_blur_;                      // the kernel's widening along columns (at least 1)
  int group_;                            // source rows summed into one group
  std::vector<double> row_norm_;         // per target row: the sum of its weights
  std::vector<Colour> sums_;             // per target pixel
  std::vector<Colour> runs_;             // the rows of one group summed in runs
  int pending_ = -1;                     // the group in runs_, if any
  int pending_lo_ = 0, pending_hi_ = 0;  // the runs it reaches
  std::vector<Colour> row_;              // one source row filtered to target columns
  Palette palette_{};
  std::vector<Colour> colours_;  // palette_ in linear light, premultiplied
  bool have_palette_ = false;
};

}  // namespace zembral
