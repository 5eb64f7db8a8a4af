// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/lanczos_scaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zembral {
namespace {

constexpr double kSupport = 3.0;

struct SrgbTables {
  std::array<float, 256> to_linear{};
  // Linear light in steps of 1/65535 to the nearest sRGB level: fine enough that even the
  // steep start of the curve rounds right.
  std::array<uint8_t, 65536> to_srgb{};

  SrgbTables() {
    auto linear = [](double s) {
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    for (int i = 0; i < 256; ++i) to_linear[i] = static_cast<float>(linear(i / 255.0));
    // Level v wins up to the midpoint (in sRGB) between v and v + 1.
    for (int v = 0, i = 0; v < 256; ++v) {
      int end = v == 255 ? 65536 : static_cast<int>(std::ceil(linear((v + 0.5) / 255.0) * 65535.0));
      for (; i < std::min(end, 65536); ++i) to_srgb[i] = static_cast<uint8_t>(v);
    }
  }
};

const SrgbTables& Tables() {
  static const SrgbTables tables;
  return tables;
}

// The kernel sampled finely enough that straight lines between the samples are within
// 3e-7 of it: a scaler evaluates it a few hundred thousand times, and two sines each were
// a twentieth of a run on 29 pictures.
struct KernelTable {
  static constexpr int kSteps = 2048;  // samples per unit
  std::array<double, static_cast<int>(kSupport) * kSteps + 2> at{};

  KernelTable() {
    at[0] = 1.0;
    for (size_t i = 1; i < at.size(); ++i) {
      const double pi_x = std::numbers::pi * static_cast<double>(i) / kSteps;
      at[i] = i >= kSupport * kSteps
                  ? 0.0
                  : kSupport * std::sin(pi_x) * std::sin(pi_x / kSupport) / (pi_x * pi_x);
    }
  }
};

}  // namespace

double Lanczos3(double x) {
  static const KernelTable table;
  x = std::abs(x);
  if (x >= kSupport) return 0.0;
  const double step = x * KernelTable::kSteps;
  const int i = static_cast<int>(step);
  const double t = step - i;
  return table.at[i] + t * (table.at[i + 1] - table.at[i]);
}

float SrgbToLinear(uint8_t v) {
  return Tables().to_linear[v];
}

uint8_t LinearToSrgb(float v) {
  return Tables().to_srgb[static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f)];
}

LanczosScaler::LanczosScaler(int source_width, int source_height, int target_width,
                             int target_height)
    : source_width_(source_width),
      source_height_(source_height),
      target_width_(target_width),
      target_height_(target_height),
      row_ratio_(static_cast<double>(source_height) / target_height),
      row_blur_(std::max(row_ratio_, 1.0)),
      row_norm_(target_height, 0.0),
      sums_(static_cast<size_t>(target_width) * target_height, Colour{}),
      row_(target_width),
      colours_(256) {
  // Columns: runs of run_ source pixels, each run one sample at its centre.
  const double ratio = static_cast<double>(source_width) / target_width;
  const double blur = std::max(ratio, 1.0), reach = kSupport * blur;
  run_ = std::max(1, static_cast<int>(ratio / kMaxLanczosRatio));
  const int runs = (source_width + run_ - 1) / run_;
  runs_.resize(runs);
  taps_.resize(target_width);
  for (int j = 0; j < target_width; ++j) {
    const double centre = (j + 0.5) * ratio;
    int first = std::clamp(static_cast<int>(std::floor((centre - reach) / run_)), 0, runs - 1);
    int end = std::clamp(static_cast<int>(std::ceil((centre + reach) / run_)) + 1, first, runs);
    Taps& t = taps_[j];
    t.first = first;
    t.count = end - first;
    t.offset = static_cast<int>(weights_.size());
    double total = 0;
    for (int p = first; p < end; ++p) {
      int begin = p * run_, stop = std::min(begin + run_, source_width);
      // Each of the run's pixels weighs what the kernel gives its centre; the last run may
      // be short, and weighs less.
      double w = Lanczos3(((begin + stop) * 0.5 - centre) / blur);
      weights_.push_back(static_cast<float>(w));
      total += w * (stop - begin);
    }
    if (total != 0) {
      for (int k = 0; k < t.count; ++k) weights_[t.offset + k] /= static_cast<float>(total);
    }
  }
  // Rows: groups of group_ source rows, each group one sample at its centre. Each target
  // row's weights are worked out as groups arrive; only their sum is kept, to make them add
  // up to one.
  group_ = std::max(1, static_cast<int>(row_ratio_ / kMaxLanczosRatio));
  const int groups = (source_height + group_ - 1) / group_;
  const double row_reach = kSupport * row_blur_;
  for (int j = 0; j < target_height; ++j) {
    const double centre = (j + 0.5) * row_ratio_;
    int first = std::max(0, static_cast<int>(std::floor((centre - row_reach) / group_)));
    int end = std::min(groups, static_cast<int>(std::ceil((centre + row_reach) / group_)) + 1);
    double total = 0;
    for (int g = first; g < end; ++g)
      total += Lanczos3((GroupCentre(g) - centre) / row_blur_) * (GroupEnd(g) - GroupBegin(g));
    row_norm_[j] = total;
  }
}

void LanczosScaler::UsePalette(const Palette& palette) {
  if (have_palette_ && std::memcmp(palette.data(), palette_.data(), palette.size()) == 0) return;
  palette_ = palette;
  have_palette_ = true;
  for (int i = 0; i < 256; ++i) {
    float a = palette[i * 4 + 3] * (1.0f / 255.0f);
    colours_[i] = Colour{SrgbToLinear(palette[i * 4]) * a, SrgbToLinear(palette[i * 4 + 1]) * a,
                         SrgbToLinear(palette[i * 4 + 2]) * a, a};
  }
}

template <bool kPairs>
[[gnu::always_inline]] inline void LanczosScaler::FilterColumns(int run_lo, int run_hi, int& lo,
                                                                int& hi) {
  for (int j = 0; j < target_width_; ++j) {
    const Taps& t = taps_[j];
    int first = std::max(t.first, run_lo), end = std::min(t.first + t.count, run_hi);
    if (first >= end) {
      if (j >= hi && lo < target_width_) break;  // past the span: no later column meets it
      continue;
    }
    lo = std::min(lo, j);
    hi = j + 1;
    // Four sums at once: one alone waits on each add before the next (a few dozen taps).
    // Where the core has registers for two colours, they are two sums of pairs of
    // neighbouring taps, which add up the same.
    const float* w = &weights_[t.offset + (first - t.first)];
    Colour s0{}, s1{}, s2{}, s3{};
    int p = first;
    if constexpr (kPairs) {
      Pair even{}, odd{};
      for (; p + 4 <= end; p += 4, w += 4) {
        Pair r01, r23;
        std::memcpy(&r01, &runs_[p], sizeof r01);
        std::memcpy(&r23, &runs_[p + 2], sizeof r23);
        even += Pair{w[0], w[0], w[0], w[0], w[1], w[1], w[1], w[1]} * r01;
        odd += Pair{w[2], w[2], w[2], w[2], w[3], w[3], w[3], w[3]} * r23;
      }
      s0 = Colour{even[0], even[1], even[2], even[3]};
      s1 = Colour{even[4], even[5], even[6], even[7]};
      s2 = Colour{odd[0], odd[1], odd[2], odd[3]};
      s3 = Colour{odd[4], odd[5], odd[6], odd[7]};
    } else {
      for (; p + 4 <= end; p += 4, w += 4) {
        s0 += w[0] * runs_[p];
        s1 += w[1] * runs_[p + 1];
        s2 += w[2] * runs_[p + 2];
        s3 += w[3] * runs_[p + 3];
      }
    }
    for (; p < end; ++p) s0 += *w++ * runs_[p];
    row_[j] = (s0 + s1) + (s2 + s3);
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void LanczosScaler::FilterColumnsWide(int run_lo, int run_hi, int& lo,
                                                              int& hi) {
  FilterColumns<true>(run_lo, run_hi, lo, hi);
}
#endif

void LanczosScaler::AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) {
  if (y < 0 || y >= source_height_) return;
  if (x0 < 0 || n <= 0 || n > source_width_ - x0) return;
  UsePalette(palette);
  if (y / group_ != pending_) {
    FlushGroup();
    pending_ = y / group_;
  }

  // Add the span to its group in runs. The group's first row is written over what the
  // group before left; runs a later row reaches first (and any between) are cleared for it.
  const int run_lo = x0 / run_, run_hi = (x0 + n - 1) / run_ + 1;
  const bool first = pending_lo_ >= pending_hi_;
  if (first) {
    pending_lo_ = run_lo;
    pending_hi_ = run_hi;
  } else {
    if (run_lo < pending_lo_)
      std::fill(runs_.begin() + run_lo, runs_.begin() + pending_lo_, Colour{});
    if (run_hi > pending_hi_)
      std::fill(runs_.begin() + pending_hi_, runs_.begin() + run_hi, Colour{});
    pending_lo_ = std::min(pending_lo_, run_lo);
    pending_hi_ = std::max(pending_hi_, run_hi);
  }
  if (run_ == 1) {
    if (first) {
      for (int i = 0; i < n; ++i) runs_[x0 + i] = colours_[indices[i]];
    } else {
      for (int i = 0; i < n; ++i) runs_[x0 + i] += colours_[indices[i]];
    }
  } else {
    for (int p = run_lo; p < run_hi; ++p) {
      int begin = std::max(p * run_, x0), end = std::min(p * run_ + run_, x0 + n);
      Colour sum{};
      for (int i = begin; i < end; ++i) sum += colours_[indices[i - x0]];
      runs_[p] = first ? sum : runs_[p] + sum;
    }
  }
}

void LanczosScaler::FlushGroup() {
  if (pending_ < 0) return;
  const int g = pending_, run_lo = pending_lo_, run_hi = pending_hi_;
  pending_ = -1;
  pending_lo_ = pending_hi_ = 0;

  // Filter to target columns, only those whose taps meet the runs reached.
  int lo = target_width_, hi = 0;
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) {
    FilterColumnsWide(run_lo, run_hi, lo, hi);
  } else {
    FilterColumns<false>(run_lo, run_hi, lo, hi);
  }
#else
  FilterColumns<false>(run_lo, run_hi, lo, hi);
#endif
  if (lo >= hi) return;

  // Add the filtered group to every target row within the kernel's reach; each of its rows
  // weighs what the kernel gives the group's centre.
  const double centre = GroupCentre(g), reach = kSupport * row_blur_;
  int j_lo = std::max(0, static_cast<int>(std::ceil((centre - reach) / row_ratio_ - 0.5)));
  int j_hi = std::min(target_height_ - 1,
                      static_cast<int>(std::floor((centre + reach) / row_ratio_ - 0.5)));
  for (int j = j_lo; j <= j_hi; ++j) {
    if (row_norm_[j] == 0) continue;
    const float w =
        static_cast<float>(Lanczos3((centre - (j + 0.5) * row_ratio_) / row_blur_) / row_norm_[j]);
    if (w == 0) continue;
    Colour* out = &sums_[static_cast<size_t>(j) * target_width_];
    for (int i = lo; i < hi; ++i) out[i] += w * row_[i];
  }
}

void LanczosScaler::ComposeOnto(RgbaImage& canvas, int x, int y) {
  FlushGroup();
  const SrgbTables& tables = Tables();
  for (int j = 0; j < target_height_; ++j) {
    for (int i = 0; i < target_width_; ++i) {
      if (!canvas.Contains(x + i, y + j)) continue;
      const Colour& s = sums_[static_cast<size_t>(j) * target_width_ + i];
      float cover = std::clamp(s[3], 0.0f, 1.0f);
      if (cover <= 0.0f) continue;
      uint8_t* p = canvas.At(x + i, y + j);
      for (int c = 0; c < 3; ++c) {
        float v = s[c] + (1.0f - cover) * tables.to_linear[p[c]];
        p[c] = LinearToSrgb(v);
      }
    }
  }
}

}  // namespace zembral
