// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The nearest palette entry to a colour by squared RGB distance (the measure PSNR uses),
// exact, in a few distance computations per pixel.
//
// Colour space is cut into 16x16x16 boxes. A box lists the entries that can be nearest to
// some colour in it: those no further from the box than the farthest corner is from the
// entry best at that. The list is sorted by that distance to the box, so a search stops at
// the first entry that cannot beat the best so far; started from a good guess (the pixel
// beside it, or its entry before the palette moved), it mostly reads two or three entries.
// Only the boxes the pixels use are listed, each from the list of the 32x32x32 box around
// it rather than from the whole palette.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zembral/rgba_image.h"

namespace zembral {

class NearestColour {
 public:
  static constexpr int kBoxBits = 4, kBoxes = 1 << (3 * kBoxBits);

  // The box rgb (its first three bytes) falls in.
  static int BoxOf(const uint8_t* rgb) {
    constexpr int kShift = 8 - kBoxBits;
    return (rgb[0] >> kShift) << (2 * kBoxBits) | (rgb[1] >> kShift) << kBoxBits | rgb[2] >> kShift;
  }

  // Which boxes the colours of `pixels` (RGBA, n of them) fall in: one flag per box.
  static std::vector<bool> UsedBoxes(const uint8_t* pixels, size_t n);

  // palette: count entries (1 to 256). Find answers for colours in the boxes `used` marks.
  NearestColour(const Rgb* palette, int count, const std::vector<bool>& used);

  // The nearest entry to rgb (its first three bytes); hint: any entry, ideally a close one.
  int Find(const uint8_t* rgb, int hint) const {
    if (hint >= count_) hint = 0;
    const Box& box = boxes_[BoxOf(rgb)];
    int best = Distance(rgb, hint), best_index = hint;
    // Candidates are (bound << 8 | entry): past one whose bound reaches the best, none can
    // beat it.
    for (uint32_t i = box.first, end = box.first + box.count; i < end; ++i) {
      const uint32_t candidate = candidates_[i];
      if (static_cast<int>(candidate >> 8) >= best) break;
      const int k = static_cast<int>(candidate & 0xff);
      const int d = Distance(rgb, k);
      if (d < best) best = d, best_index = k;
    }
    return best_index;
  }

  int Distance(const uint8_t* rgb, int k) const {
    const int dr = rgb[0] - red_[k], dg = rgb[1] - green_[k], db = rgb[2] - blue_[k];
    return dr * dr + dg * dg + db * db;
  }

 private:
  struct Box {
    uint32_t first = 0, count = 0;
  };
  // The candidates among `from` (n entries) for the box with corner lo and sides span, as
  // (squared distance to the box << 8 | entry), sorted; answers how many.
  int Candidates(const int lo[3], int span, const uint8_t* from, int n, uint32_t* out) const;

  int count_;
  std::array<int, 256> red_{}, green_{}, blue_{};
  std::vector<Box> boxes_;
  // The boxes' candidates, box after box: each one's squared distance to its box << 8 | the
  // entry, in one word so that the search reads one array.
  std::vector<uint32_t> candidates_;
};

}  // namespace zembral
