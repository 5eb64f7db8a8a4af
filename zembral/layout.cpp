// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/layout.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "zembral/bitmap_font.h"

namespace zembral {

// Neighbouring cells compute their shared edge with the same formula, so they neither overlap nor
// leave a gap, and leftover pixels spread across the grid: 640 over 6 columns puts edges at 0,
// 106, 213. Both grid sides must be nonzero.
Rect CellRect(int canvas_width, int canvas_height, Grid grid, int index) {
  int column = index % grid.columns;
  int row = index / grid.columns;
  int x0 = column * canvas_width / grid.columns;
  int x1 = (column + 1) * canvas_width / grid.columns;
  int y0 = row * canvas_height / grid.rows;
  int y1 = (row + 1) * canvas_height / grid.rows;
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect FitInto(Rect box, int picture_width, int picture_height) {
  // Leaving here keeps zero out of the divisions and an upper limit below 1 out of the clamps.
  if (box.w <= 0 || box.h <= 0 || picture_width <= 0 || picture_height <= 0) {
    return {box.x, box.y, std::max(box.w, 1), std::max(box.h, 1)};
  }
  // 64-bit operands keep the cross products from overflowing int.
  int64_t pw = picture_width, ph = picture_height;
  int w, h;
  if (pw * box.h >= ph * box.w) {  // wider than the box: full width
    w = box.w;
    // Adding half the divisor rounds to nearest: 320x200 in a 100x80 box gives (20000 + 160) / 320
    // = 63.
    h = static_cast<int>((ph * box.w + pw / 2) / pw);
  } else {
    h = box.h;
    w = static_cast<int>((pw * box.h + ph / 2) / ph);
  }
  // A very thin picture can round to 0: 1000x1 in that box gives height 0, raised to 1 here.
  w = std::clamp(w, 1, box.w);
  h = std::clamp(h, 1, box.h);
  return {box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
}

CellLayout LayOutCell(int canvas_width, int canvas_height, Grid grid, int index, int picture_width,
                      int picture_height, int label_length) {
  CellLayout layout;
  layout.cell = CellRect(canvas_width, canvas_height, grid, index);
  const Rect& cell = layout.cell;
  // Double-size letters where a full 8.3 name still fits twice over; tiny cells keep 1.
  const int full_name = TextWidth("XXXXXXXX.XXX", 2);
  layout.label_scale = (cell.w >= full_name + 16 && cell.h >= 120) ? 2 : 1;
  const int margin = std::max(2, cell.w / 40);
  const int gap = 2 * layout.label_scale;
  const int label_height = kGlyphHeight * layout.label_scale;

  // Space for the gap and label comes off first; in a tiny cell the height may go negative, which
  // FitInto turns into 1.
  Rect box{cell.x + margin, cell.y + margin, cell.w - 2 * margin,
           cell.h - 2 * margin - gap - label_height};
  Rect fit = FitInto(box, picture_width, picture_height);
  // The picture and its name form one block, centred in the cell.
  int block = fit.h + gap + label_height;
  // Replaces FitInto's vertical centring, which ignored the label; its x stays.
  fit.y = cell.y + margin + (cell.h - 2 * margin - block) / 2;
  layout.picture = fit;
  layout.label_y = fit.y + fit.h + gap;
  // A pixel stays free on either side for the label's outline.
  int room = (cell.w - 2 + layout.label_scale) / (kGlyphAdvance * layout.label_scale);
  // Longer names are cut to the room, and a negative length becomes 0 before it sizes the string
  // below.
  layout.label_chars = std::clamp(label_length, 0, std::max(room, 0));
  int text = TextWidth(std::string(layout.label_chars, 'X'), layout.label_scale);
  layout.label_x = cell.x + (cell.w - text) / 2;
  return layout;
}

}  // namespace zembral
