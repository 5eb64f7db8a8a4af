// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small GIF made in memory for the tests that show or send a preview sheet.
#include <gif_lib.h>

#include <string>
#include <vector>

// A width x height GIF of four colours; quadrants (red, green on top, blue and white below)
// or, with `mixed`, a colour that changes at every pixel, which sixel cannot shorten.
inline std::string QuadrantGif(int width, int height, bool mixed = false) {
  std::string bytes;
  int error = 0;
  auto append = [](GifFileType* gif, const GifByteType* data, int count) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), count);
    return count;
  };
  GifFileType* gif = EGifOpen(&bytes, append, &error);
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      row[x] = mixed ? (x + y * 3 + x * y) % 4 : (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
    EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}
