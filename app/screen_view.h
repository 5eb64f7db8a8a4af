// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview shown on the caller's own screen, for a terminal that shows sixel graphics:
// one more way to deliver it, beside the transfers.
#include <string_view>

namespace app {

// A cell's size when the terminal tells none: the common 8x16 font.
inline constexpr int kDefaultCellWidth = 8;
inline constexpr int kDefaultCellHeight = 16;
// The largest picture sent, whatever the terminal claims: memory and time stay bounded.
inline constexpr int kMaxViewPixels = 4096;

struct ViewBox {
  int width = 0;  // in pixels
  int height = 0;
};

// The box the picture must fit: the caller's text area in pixels, every row but the last
// (which keeps the prompt below the picture), in whole sixel bands of six pixels, within the
// sixel area the terminal allows. Sizes of 0 are not reported.
ViewBox FitViewBox(int columns, int rows, int cell_width, int cell_height, int graphics_width,
                   int graphics_height);

// Shows the preview file (in the current directory) as large as the caller's screen allows
// without scrolling, never larger than the sheet itself, and waits for a key; a key pressed
// while the picture is still on its way stops it at once. False when the file cannot be
// read or encoded; nothing has been shown then.
bool ViewPreviewOnScreen(std::string_view name);

}  // namespace app
