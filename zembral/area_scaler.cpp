// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/area_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zembral {

// Adds source rows into a target-sized grid of float sums, then blends that grid onto a canvas.
// The constructor has MapAxis work out overlap weights for both axes and, unless the width grows,
// derives pairs_ and spans_ from the column weights. AddRow loads the palette, reduces its run of
// pixels into row_ by one of three paths, and adds that to sums_ with the row's vertical weights.
// Nothing clears sums_, so an object serves one picture and a source pixel delivered twice counts
// twice. ComposeOnto only reads the sums, so it belongs after the last row.
AreaScaler::AxisMap AreaScaler::MapAxis(int source, int target) {
  AxisMap map;
  map.first.reserve(source + 1);
  // Source pixel i covers [i * target, (i + 1) * target) in units of 1/source of a target
  // pixel; its overlap with target pixel j is the weight. Integers keep the edges exact.
  for (int i = 0; i < source; ++i) {
    // Scaling 3 to 2 gives first = {0, 1, 3, 4}: pixel 0 puts 2/3 into target 0, pixel 1 puts 1/3
    // into each of 0 and 1, and pixel 2 puts 2/3 into target 1. The weights reaching one target
    // add up to 1.
    map.first.push_back(static_cast<int>(map.shares.size()));
    int64_t begin = static_cast<int64_t>(i) * target;
    int64_t end = begin + target;
    for (int64_t j = begin / source; j * source < end && j < target; ++j) {
      int64_t lo = std::max(begin, j * source);
      int64_t hi = std::min(end, (j + 1) * source);
      if (hi > lo) {
        map.shares.push_back(
            {static_cast<int>(j), static_cast<float>(hi - lo) / static_cast<float>(source)});
      }
    }
  }
  // The closing entry lets first[i + 1] work for the last pixel too; AddRow also relies on the
  // size being source + 1 for its bounds checks.
  map.first.push_back(static_cast<int>(map.shares.size()));
  return map;
}

AreaScaler::AreaScaler(int source_width, int source_height, int target_width, int target_height)
    : target_width_(target_width),
      target_height_(target_height),
      columns_(MapAxis(source_width, target_width)),
      rows_(MapAxis(source_height, target_height)),
      sums_(static_cast<size_t>(target_width) * target_height * 4, 0.0f),
      row_(static_cast<size_t>(target_width + 1) * 4, 0.0f) {
  if (source_width >= target_width) {
    pairs_.resize(source_width);
    for (int i = 0; i < source_width; ++i) {
      int first = columns_.first[i], count = columns_.first[i + 1] - first;
      const Share* s = &columns_.shares[first];
      pairs_[i] = {count > 0 ? s[0].target : 0, count > 0 ? s[0].weight : 0.0f,
                   count > 1 ? s[1].weight : 0.0f};
    }
    spans_.assign(target_width, Column{0, 0, 0.0f, -1, 0.0f, 0.0f});
    for (int j = 0, i = 0; j < target_width; ++j) {
      Column& c = spans_[j];
      if (i < source_width && pairs_[i].target < j) ++i;  // the straddler from the left
      c.first = i;
      // Scaling 3 to 2, column 0 gets interior [0, 1) and straddler 1, column 1 gets interior [2,
      // 3) and no straddler.
      while (i < source_width && pairs_[i].target == j && pairs_[i].next_weight == 0.0f) {
        c.weight = pairs_[i].weight;
        ++i;
      }
      c.end = i;
      if (i < source_width && pairs_[i].target == j) {
        c.straddler = i;
        c.here = pairs_[i].weight;
        c.next = pairs_[i].next_weight;
        ++i;
      }
    }
  }
}

// The common case, a whole row while shrinking: interior pixels are summed without a
// multiply, each column scaled once.
void AreaScaler::ReduceFullRow(const uint8_t* indices) {
  float carry[4] = {0, 0, 0, 0};
  for (int j = 0; j < target_width_; ++j) {
    const Column& column = spans_[j];
    float sum[4] = {0, 0, 0, 0};
    for (int i = column.first; i < column.end; ++i) {
      const float* c = &colours_[indices[i] * 4];
      for (int k = 0; k < 4; ++k) sum[k] += c[k];
    }
    float* out = &row_[j * 4];
    // carry is what the previous column's straddler left for this one. Assigning instead of adding
    // means row_ needs no clearing first.
    for (int k = 0; k < 4; ++k) out[k] = sum[k] * column.weight + carry[k];
    if (column.straddler >= 0) {
      const float* c = &colours_[indices[column.straddler] * 4];
      for (int k = 0; k < 4; ++k) {
        out[k] += column.here * c[k];
        carry[k] = column.next * c[k];
      }
    } else {
      for (float& k : carry) k = 0.0f;
    }
  }
}

void AreaScaler::UsePalette(const Palette& palette) {
  // Rows that share a palette skip rebuilding the 256 colours.
  if (have_palette_ && std::memcmp(palette.data(), palette_.data(), palette.size()) == 0) return;
  palette_ = palette;
  have_palette_ = true;
  for (int i = 0; i < 256; ++i) {
    float a = palette[i * 4 + 3] * (1.0f / 255.0f);
    // An entry with alpha 0 becomes all zeros, so it adds neither colour nor coverage.
    for (int c = 0; c < 3; ++c) colours_[i * 4 + c] = palette[i * 4 + c] * a;
    colours_[i * 4 + 3] = a;
  }
}

void AreaScaler::AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) {
  if (y < 0 || y + 1 >= static_cast<int>(rows_.first.size())) return;
  if (x0 < 0 || n <= 0 || x0 + n + 1 > static_cast<int>(columns_.first.size())) return;
  UsePalette(palette);
  int lo, hi;
  if (!spans_.empty() && x0 == 0 && n + 1 == static_cast<int>(columns_.first.size())) {
    ReduceFullRow(indices);
    lo = 0;
    hi = target_width_;
  } else if (!pairs_.empty()) {
    // Targets rise by at most one per source pixel: sum in registers and store each target
    // once, instead of a store-to-load chain through memory per pixel.
    int j = pairs_[x0].target;
    lo = j;
    float here[4] = {0, 0, 0, 0}, next[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
      const Pair& p = pairs_[x0 + i];
      if (p.target != j) {
        // No later pixel of this run reaches target j, so its sum is final; next then becomes the
        // start of the sum for j + 1.
        std::memcpy(&row_[j * 4], here, sizeof here);
        std::memcpy(here, next, sizeof here);
        std::fill(next, next + 4, 0.0f);
        j = p.target;
      }
      const float* c = &colours_[indices[i] * 4];
      for (int k = 0; k < 4; ++k) {
        here[k] += p.weight * c[k];
        next[k] += p.next_weight * c[k];
      }
    }
    std::memcpy(&row_[j * 4], here, sizeof here);
    // When j is the last target column this lands in row_'s spare column, which the limit on hi
    // keeps out of sums_.
    std::memcpy(&row_[(j + 1) * 4], next, sizeof next);
    hi = std::min(j + 2, target_width_);
  } else {
    lo = columns_.shares[columns_.first[x0]].target;
    hi = columns_.shares[columns_.first[x0 + n] - 1].target + 1;
    // This path adds into row_, so what an earlier row left in the touched columns must go first.
    std::fill(row_.begin() + lo * 4, row_.begin() + hi * 4, 0.0f);
    for (int i = 0; i < n; ++i) {
      const float* c = &colours_[indices[i] * 4];
      for (int s = columns_.first[x0 + i]; s < columns_.first[x0 + i + 1]; ++s) {
        const Share& share = columns_.shares[s];
        float* out = &row_[share.target * 4];
        for (int k = 0; k < 4; ++k) out[k] += share.weight * c[k];
      }
    }
  }
  for (int s = rows_.first[y]; s < rows_.first[y + 1]; ++s) {
    const Share& share = rows_.shares[s];
    float* out = &sums_[(static_cast<size_t>(share.target) * target_width_ + lo) * 4];
    const float* in = &row_[lo * 4];
    for (int k = 0; k < (hi - lo) * 4; ++k) out[k] += share.weight * in[k];
  }
}

void AreaScaler::ComposeOnto(RgbaImage& canvas, int x, int y) const {
  for (int j = 0; j < target_height_; ++j) {
    for (int i = 0; i < target_width_; ++i) {
      if (!canvas.Contains(x + i, y + j)) continue;
      const float* s = &sums_[(static_cast<size_t>(j) * target_width_ + i) * 4];
      // Rounding in the float sums can push coverage slightly past 1, which would make the
      // background's factor negative.
      float cover = std::clamp(s[3], 0.0f, 1.0f);
      if (cover <= 0.0f) continue;
      uint8_t* p = canvas.At(x + i, y + j);
      for (int c = 0; c < 3; ++c) {
        // The colour is already multiplied by coverage, so only the background is scaled; 0.5
        // makes the cast round to nearest. With s[c] = 100, cover 0.5 and 50 underneath, v is
        // 125.5 and 125 is stored.
        float v = s[c] + (1.0f - cover) * p[c] + 0.5f;
        p[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
}

}  // namespace zembral
