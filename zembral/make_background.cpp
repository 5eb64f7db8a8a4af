// SPDX-License-Identifier: GPL-3.0-or-later
// Builds TORBAN.GIF, the default preview background: 640x480, a dark blue-grey gradient in
// broad bands (whole rows of one colour cost LZW next to nothing), "TORBAN" in our own font
// where the last cell of every grid lies, so a spare cell shows the name.
//   zembral_make_background OUTPUT.GIF
#include <iostream>

#include "zembral/bitmap_font.h"
#include "zembral/gif_writer.h"
#include "zembral/layout.h"

int main(int argc, char** argv) {
  using namespace zembral;
  if (argc != 2) {
    std::cerr << "usage: zembral_make_background OUTPUT.GIF\n";
    return 1;
  }
  constexpr int kWidth = 640, kHeight = 480, kBand = 24;
  RgbaImage image(kWidth, kHeight);
  for (int y = 0; y < kHeight; y += kBand) {
    int band = y / kBand;  // 20 bands, top to bottom a little lighter
    Rgb colour{static_cast<uint8_t>(12 + band / 2), static_cast<uint8_t>(15 + band * 2 / 3),
               static_cast<uint8_t>(24 + band)};
    image.FillRect(0, y, kWidth, kBand, colour);
  }
  // The last cell of the finest grid lies inside the last cell of every coarser one.
  Rect cell = CellRect(kWidth, kHeight, Grid{6, 5}, 29);
  const char kName[] = "Torban";
  int scale = 2;
  int x = cell.x + (cell.w - TextWidth(kName, scale)) / 2;
  int y = cell.y + (cell.h - kGlyphHeight * scale) / 2;
  DrawText(image, x + 1, y + 1, kName, scale, Rgb{6, 8, 14});
  DrawText(image, x, y, kName, scale, Rgb{74, 88, 118});
  image.FillRect(x, y + kGlyphHeight * scale + 4, TextWidth(kName, scale), 1, Rgb{40, 50, 72});

  QuantiseOptions exact;
  exact.dithering = 0.0f;
  std::string error;
  if (!WriteGif(image, exact, argv[1], error)) {
    std::cerr << "zembral_make_background: " << error << '\n';
    return 1;
  }
  return 0;
}
