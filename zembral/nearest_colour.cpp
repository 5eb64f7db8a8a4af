// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/nearest_colour.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "zembral/fan_out.h"

namespace zembral {
namespace {

// The coarse boxes around the listed ones: 2x2x2 of them each.
constexpr int kCoarseBits = NearestColour::kBoxBits - 1;

int Corner(int box, int bits, int axis) {
  const int shift = (2 - axis) * bits;
  return ((box >> shift) & ((1 << bits) - 1)) << (8 - bits);
}

}  // namespace

std::vector<bool> NearestColour::UsedBoxes(const uint8_t* pixels, size_t n) {
  std::vector<uint8_t> used(kBoxes, 0);
  for (size_t i = 0; i < n; ++i) used[BoxOf(pixels + i * 4)] = 1;
  return std::vector<bool>(used.begin(), used.end());
}

NearestColour::NearestColour(const Rgb* palette, int count, const std::vector<bool>& used)
    : count_(std::clamp(count, 1, 256)), boxes_(kBoxes) {
  for (int k = 0; k < count_; ++k) {
    red_[k] = palette[k].r;
    green_[k] = palette[k].g;
    blue_[k] = palette[k].b;
  }
  std::array<uint8_t, 256> all;
  std::iota(all.begin(), all.end(), 0);
  // Coarse boxes are shared out among threads, each listing into its own arrays; the lists
  // are joined after.
  struct Listed {
    std::vector<uint32_t> candidates;
    std::vector<int> boxes;
  };
  const int workers = WorkerCount();
  std::vector<Listed> listed(workers);
  FanOut(workers, [&](int t) {
    Listed& mine = listed[t];
    std::array<uint32_t, 256> coarse, fine;
    std::array<uint8_t, 256> coarse_entries;
    for (int c = t; c < (1 << (3 * kCoarseBits)); c += workers) {
      // The fine boxes inside coarse box c that are used.
      int children[8], used_children = 0;
      for (int d = 0; d < 8; ++d) {
        int box = 0;
        for (int a = 0; a < 3; ++a) {
          int cell = Corner(c, kCoarseBits, a) >> (8 - kBoxBits) | ((d >> (2 - a)) & 1);
          box = box << kBoxBits | cell;
        }
        if (used[box]) children[used_children++] = box;
      }
      if (used_children == 0) continue;
      // Whatever can be nearest in a fine box can be nearest in the coarse one around it.
      const int lo[3] = {Corner(c, kCoarseBits, 0), Corner(c, kCoarseBits, 1),
                         Corner(c, kCoarseBits, 2)};
      const int n = Candidates(lo, 256 >> kCoarseBits, all.data(), count_, coarse.data());
      for (int i = 0; i < n; ++i) coarse_entries[i] = static_cast<uint8_t>(coarse[i] & 0xff);
      for (int j = 0; j < used_children; ++j) {
        const int box = children[j];
        const int box_lo[3] = {Corner(box, kBoxBits, 0), Corner(box, kBoxBits, 1),
                               Corner(box, kBoxBits, 2)};
        const int m = Candidates(box_lo, 256 >> kBoxBits, coarse_entries.data(), n, fine.data());
        boxes_[box] = Box{static_cast<uint32_t>(mine.candidates.size()), static_cast<uint32_t>(m)};
        mine.boxes.push_back(box);
        mine.candidates.insert(mine.candidates.end(), fine.begin(), fine.begin() + m);
      }
    }
  });
  for (const Listed& mine : listed) {
    const auto offset = static_cast<uint32_t>(candidates_.size());
    for (int box : mine.boxes) boxes_[box].first += offset;
    candidates_.insert(candidates_.end(), mine.candidates.begin(), mine.candidates.end());
  }
}

int NearestColour::Candidates(const int lo[3], int span, const uint8_t* from, int n,
                              uint32_t* out) const {
  // Per entry: squared distance to the box (near) and to its farthest corner (far), in
  // floats (exact for these halves and their squares) and without branches, so that the
  // loops run several entries at once. Along an axis both follow from the distance to the
  // box's middle.
  const float half = (span - 1) / 2.0f;
  std::array<float, 256> near, far, v;
  const std::array<int, 256>* axes[3] = {&red_, &green_, &blue_};
  for (int a = 0; a < 3; ++a) {
    for (int k = 0; k < n; ++k) v[k] = static_cast<float>((*axes[a])[from[k]]);
    const float middle = static_cast<float>(lo[a]) + half;
    if (a == 0) std::fill_n(near.begin(), n, 0.0f), std::fill_n(far.begin(), n, 0.0f);
    for (int k = 0; k < n; ++k) {
      const float off = std::fabs(v[k] - middle) - half;
      const float inside = (off + std::fabs(off)) * 0.5f;
      const float outside = off + 2 * half;
      near[k] += inside * inside;
      far[k] += outside * outside;
    }
  }
  float bound = far[0];
  for (int k = 1; k < n; ++k) bound = std::min(bound, far[k]);
  int m = 0;
  for (int k = 0; k < n; ++k) {
    out[m] = static_cast<uint32_t>(near[k]) << 8 | from[k];
    m += near[k] <= bound;
  }
  std::sort(out, out + m);
  return m;
}

}  // namespace zembral
