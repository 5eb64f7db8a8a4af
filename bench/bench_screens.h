// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Screenshots and diagrams made here for the arranger's benchmarks: thin lines, small text and
// flat UI colours, what photographs do not test.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "zembral/bitmap_font.h"
#include "zembral/gif_writer.h"
#include "zembral/rgba_image.h"

namespace bench {

using zembral::Rgb;
using zembral::RgbaImage;

// Integer line stepping with both ends drawn: dy is kept negative, so error holds the x and y
// drift in one number. From (0,0) to (4,2) it starts at 4 - 2 = 2 and sets (0,0), (1,1), (2,1),
// (3,2), (4,2). Equal end points set one pixel and return.
inline void Line(RgbaImage& image, int x0, int y0, int x1, int y1, Rgb colour) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, error = dx + dy;
  for (;;) {
    image.Set(x0, y0, colour);
    if (x0 == x1 && y0 == y1) return;
    // Taken once before both tests, since the first test changes error and the second must still
    // judge the old value.
    int e2 = 2 * error;
    if (e2 >= dy) error += dy, x0 += sx;
    if (e2 <= dx) error += dx, y0 += sy;
  }
}

// The border lies inside the w by h rectangle, hence the - 1 on the far edges.
inline void Frame(RgbaImage& image, int x, int y, int w, int h, Rgb colour) {
  image.FillRect(x, y, w, 1, colour);
  image.FillRect(x, y + h - 1, w, 1, colour);
  image.FillRect(x, y, 1, h, colour);
  image.FillRect(x + w - 1, y, 1, h, colour);
}

// A screenshot or diagram: a desktop with a window whose client area is a text document,
// a table, a line chart or a box diagram, all in one-pixel lines and small text.
inline RgbaImage Screenshot(int index) {
  // Size cycles by 5 and content by 4, so a size and content pair recurs only after 20 indices.
  // The index must not be negative.
  static constexpr std::array<std::array<int, 2>, 5> kSizes = {
      {{800, 600}, {1024, 768}, {1280, 1024}, {640, 480}, {1600, 1200}}};
  const int width = kSizes[index % 5][0], height = kSizes[index % 5][1];
  // Seeding from the index alone lets a rerun of the same build draw the same picture. Adding or
  // reordering pick calls changes everything drawn after them.
  std::mt19937 random(index * 7919 + 1);
  // Yields 0 to n - 1; n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  static constexpr Rgb kDesktops[] = {{0, 128, 128}, {58, 110, 165}, {90, 90, 96}, {30, 30, 40}};
  static constexpr Rgb kInk[] = {{200, 30, 30}, {30, 140, 40}, {40, 60, 200}, {220, 140, 0}};
  RgbaImage image(width, height, kDesktops[index % 4]);
  const Rgb face{212, 208, 200}, white{255, 255, 255}, black{0, 0, 0}, grey{128, 128, 128};
  int wx = width / 16, wy = height / 16, ww = width - 2 * wx, wh = height - 2 * wy;
  image.FillRect(wx, wy, ww, wh, face);
  Frame(image, wx, wy, ww, wh, black);
  // Title bar: a two-step gradient, as an old desktop draws it.
  for (int x = 0; x < ww - 2; ++x) {
    // Dividing before multiplying by 16 makes flat bands: x * 8 / (ww - 2) runs from 0 to 7, so v
    // climbs from 0 to 112 in steps of 16.
    uint8_t v = static_cast<uint8_t>(x * 8 / (ww - 2) * 16);
    image.FillRect(wx + 1 + x, wy + 1, 1, 18, Rgb{v, static_cast<uint8_t>(v / 2), 128});
  }
  zembral::DrawText(image, wx + 6, wy + 6, "DOCUMENT " + std::to_string(index) + ".TXT", 1, white);
  const char* menus[] = {"FILE", "EDIT", "VIEW", "TOOLS", "HELP"};
  for (int m = 0, x = wx + 6; m < 5; ++m) {
    zembral::DrawText(image, x, wy + 24, menus[m], 1, black);
    x += zembral::TextWidth(menus[m], 1) + 14;
  }
  image.FillRect(wx + 1, wy + 36, ww - 2, 1, grey);
  int cx = wx + 8, cy = wy + 42, cw = ww - 16, ch = wh - 50;
  image.FillRect(cx, cy, cw, ch, white);
  Frame(image, cx, cy, cw, ch, grey);
  switch (index % 4) {
    case 0:  // text
      for (int y = cy + 6; y + 9 < cy + ch; y += 10) {
        std::string line;
        // n is drawn once per line, giving 3 to 12 words.
        for (int w = 0, n = 3 + pick(10); w < n; ++w)
          line += std::string(1 + pick(8), 'A' + pick(26)) + " ";
        zembral::DrawText(image, cx + 6, y, line.substr(0, cw / 6 - 2), 1, black);
      }
      break;
    case 1: {  // table
      // Integer division leaves spare pixels at the right and bottom: at 1024x768, cw = 880 gives
      // 146-pixel columns with 4 over.
      int rows = ch / 14, columns = 6, col_w = cw / columns;
      for (int r = 0; r < rows; ++r) {
        if (r == 0) image.FillRect(cx + 1, cy + 1, cw - 2, 13, Rgb{220, 230, 245});
        image.FillRect(cx, cy + r * 14, cw, 1, Rgb{190, 190, 200});
        for (int c = 0; c < columns; ++c)
          zembral::DrawText(
              image, cx + c * col_w + 4, cy + r * 14 + 4,
              r == 0 ? std::string("COL ") + char('A' + c) : std::to_string(pick(100000)), 1,
              r == 0 ? black : kInk[c % 4]);
      }
      // Drawn after the cells, so the rules run unbroken over fills and text.
      for (int c = 1; c < columns; ++c)
        image.FillRect(cx + c * col_w, cy, 1, ch, Rgb{190, 190, 200});
      break;
    }
    case 2: {  // line chart
      // (ox, oy) is the bottom-left origin; image y grows downwards, so heights are subtracted
      // from oy.
      int ox = cx + 40, oy = cy + ch - 30, aw = cw - 60, ah = ch - 50;
      for (int g = 0; g <= 10; ++g) {
        // Multiplying before dividing lands the tenth grid line exactly on the top of the axis:
        // with ah = 796 it sits 796 up, not 790.
        image.FillRect(ox, oy - g * ah / 10, aw, 1, Rgb{225, 225, 225});
        zembral::DrawText(image, cx + 6, oy - g * ah / 10 - 3, std::to_string(g * 10), 1, black);
      }
      Line(image, ox, oy, ox + aw, oy, black);
      Line(image, ox, oy, ox, oy - ah, black);
      for (int s = 0; s < 3; ++s) {
        int px = ox, py = oy - ah / 2;
        for (int x = ox; x <= ox + aw; x += 12) {
          // Each step moves -20 to 20 pixels, and the clamped value is carried on, so the walk
          // stays within the axis.
          int y = std::clamp(py + pick(41) - 20, oy - ah, oy);
          Line(image, px, py, x, y, kInk[s]);
          px = x, py = y;
        }
      }
      break;
    }
    default: {  // box diagram with arrows
      std::vector<std::array<int, 4>> boxes;
      for (int b = 0; b < 9; ++b) {
        int bw = 90 + pick(60), bh = 40 + pick(20);
        // Even at 640x480 the columns are 168 pixels apart and the rows 110, more than the largest
        // box of 149 by 59, so boxes never overlap.
        int bx = cx + 20 + (b % 3) * (cw - 40) / 3, by = cy + 20 + (b / 3) * (ch - 40) / 3;
        boxes.push_back({bx, by, bw, bh});
        image.FillRect(bx, by, bw, bh, b % 2 ? Rgb{255, 250, 220} : Rgb{225, 240, 255});
        Frame(image, bx, by, bw, bh, kInk[b % 4]);
        zembral::DrawText(image, bx + 6, by + bh / 2 - 3, "STEP " + std::to_string(b + 1), 1,
                          black);
      }
      for (size_t b = 0; b + 1 < boxes.size(); ++b) {
        // Picks a later box at random. Stopping b one short of the end keeps pick's argument at 1
        // or more.
        const auto &a = boxes[b], &c = boxes[b + 1 + pick(static_cast<int>(boxes.size() - b - 1))];
        Line(image, a[0] + a[2], a[1] + a[3] / 2, c[0], c[1] + c[3] / 2, grey);
      }
      break;
    }
  }
  return image;
}

// The 29 screenshots as screen01.gif ... screen29.gif in dir, written exactly (every colour
// kept).
inline void MakeScreens(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (int i = 0; i < 29; ++i) {
    char name[32];
    // File numbers start at 1 but the index at 0, so screen01.gif shows the title DOCUMENT 0.TXT.
    std::snprintf(name, sizeof name, "screen%02d.gif", i + 1);
    zembral::QuantiseOptions exact;
    exact.budget = 0;
    std::string error;
    zembral::WriteGif(Screenshot(i), exact, dir / name, error);
  }
}

}  // namespace bench
