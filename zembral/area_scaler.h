// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Area-averaging scaler fed row by row: every target pixel becomes the average of the source
// area it covers, weighted by overlap (a box filter that is exact for any ratio, up or
// down). Rows may arrive in any order and some may never arrive: the sums are additive, and
// what was never delivered stays transparent. Colour is kept premultiplied by coverage, so
// composing over a background is one multiply-add per channel.
#include <array>
#include <vector>

#include "zembral/gif_reader.h"
#include "zembral/rgba_image.h"

namespace zembral {

class AreaScaler : public RowSink {
 public:
  AreaScaler(int source_width, int source_height, int target_width, int target_height);

  void AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) override;

  // Puts the scaled picture with its top-left corner at (x, y), over what canvas shows.
  void ComposeOnto(RgbaImage& canvas, int x, int y) const;

 private:
  // One source pixel's share of one target pixel along an axis.
  struct Share {
    int target;
    float weight;
  };
  // For each source index, its shares: shares[first[i] .. first[i + 1]).
  struct AxisMap {
    std::vector<int> first;
    std::vector<Share> shares;
  };
  static AxisMap MapAxis(int source, int target);

  // Shrinking, a source column touches at most two target columns: target and target + 1.
  struct Pair {
    int target;
    float weight, next_weight;
  };

  // Shrinking, per target column: the source pixels wholly inside it (all of one weight),
  // then at most one pixel that straddles it and the next.
  struct Column {
    int first, end;    // interior source pixels [first, end)
    float weight;      // each interior pixel's weight
    int straddler;     // source pixel across the right edge, or -1
    float here, next;  // its weights in this column and the next
  };

  void UsePalette(const Palette& palette);
  void ReduceFullRow(const uint8_t* indices);

  int target_width_;
  int target_height_;
  AxisMap columns_;
  AxisMap rows_;
  std::vector<Pair> pairs_;    // per source column when shrinking, else empty
  std::vector<Column> spans_;  // per target column when shrinking, else empty
  std::vector<float> sums_;    // premultiplied r, g, b and coverage per target pixel
  std::vector<float> row_;     // one source row reduced to target columns (one spare column)
  Palette palette_{};
  std::array<float, 256 * 4> colours_{};  // palette_ premultiplied, as floats
  bool have_palette_ = false;
};

}  // namespace zembral
