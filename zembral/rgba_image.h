// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An 8-bit RGBA raster, rows top to bottom, the form libimagequant takes directly.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zembral {

// Opaque colours go in, and the bytes lie in one vector, four to a pixel. FillRect draws through
// Set and Set checks with Contains, so both clip at the edges, while At goes straight to the
// bytes.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4

  RgbaImage() = default;
  RgbaImage(int w, int h, Rgb fill = {})
      : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = fill.r;
      pixels[i + 1] = fill.g;
      pixels[i + 2] = fill.b;
      pixels[i + 3] = 255;
    }
  }

  // The caller keeps x and y in range, as nothing is checked here. In an image 640 wide, (2, 1) is
  // pixel 642, at byte 2568.
  uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* At(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * 4];
  }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  void Set(int x, int y, Rgb c) {
    if (!Contains(x, y)) return;
    uint8_t* p = At(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }
  void FillRect(int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, c);
  }
};

}  // namespace zembral
