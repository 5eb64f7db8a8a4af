// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GIF's LZW image data, written here rather than through giflib so that the encoder may
// choose among palette indices: where a pixel's own colour is hardly further from a colour
// that extends the current string than from its nearest, it takes that one. Strings grow
// longer for a small, bounded error per pixel, and the bytes saved buy colours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zembral/rgba_image.h"

namespace zembral {

// What the encoder may choose from. A pixel moves at most `tolerance` (squared RGB
// distance) beyond its nearest entry's distance; pinned entries (label colours) are never
// given to a pixel nor taken from one.
struct LzwLatitude {
  const RgbaImage* canvas = nullptr;  // the pixels' own colours; nullptr: exact
  const Rgb* palette = nullptr;
  std::array<bool, 256> pinned{};
  int tolerance = 0;
  // Where given, each pixel's part of the canvas and each part's tolerance, which then
  // takes the place of `tolerance` (a positive one still makes the encoder lossy).
  const uint8_t* part = nullptr;
  const int* part_tolerance = nullptr;
};

// Appends the image data of `indices` (values below 2^bits, bits 1 to 8): the minimum code
// size, the LZW codes in sub-blocks, the block terminator. With latitude, `indices` is
// changed to what was written.
void AppendLzw(std::vector<uint8_t>& indices, int bits, const LzwLatitude& latitude,
               std::vector<uint8_t>& out);

}  // namespace zembral
