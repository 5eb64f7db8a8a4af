// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where things go on the canvas: the grid of cells, and inside a cell the picture (scaled to
// fit with its aspect kept) and its name under it, the two centred together.
#include <ostream>

namespace zembral {

struct Grid {
  int columns = 0;
  int rows = 0;
  int Cells() const { return columns * rows; }
  bool operator==(const Grid&) const = default;
};
inline void PrintTo(const Grid& g, std::ostream* os) {
  *os << g.columns << "x" << g.rows;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct CellLayout {
  Rect cell;     // the cell's share of the canvas
  Rect picture;  // where the scaled picture goes
  int label_x = 0, label_y = 0;
  int label_scale = 1;  // font pixels are label_scale x label_scale
  int label_chars = 0;  // how much of the name fits in the cell
};

// Cell index (0 = top left, row by row) of a canvas split evenly into the grid.
Rect CellRect(int canvas_width, int canvas_height, Grid grid, int index);

// The largest rectangle of the picture's aspect inside box, centred in it (at least 1x1).
Rect FitInto(Rect box, int picture_width, int picture_height);

// Full layout of one cell for a picture of the given size and a name of label_length chars.
CellLayout LayOutCell(int canvas_width, int canvas_height, Grid grid, int index, int picture_width,
                      int picture_height, int label_length);

}  // namespace zembral
