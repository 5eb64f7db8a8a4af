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

// A run of an image's pixels encoded on its own, from a clear code with a string table of
// its own, so that the runs of one image encode at once on several cores; a decoder reads
// them as one image. The table fills and starts again every few thousand codes anyway:
// measured at the budget, eight runs cost photographs nothing, and screenshots encoded
// exactly 0.2 % in size at four runs, 1.8 % at eight.
struct LzwStripe {
  std::vector<uint8_t> bytes;  // the codes' whole bytes, least significant bit first
  uint64_t pending = 0;        // and the bits after them
  int pending_bits = 0;
  int width = 0;  // the code width after the last code, which the next code is written in
};

// Pixels [begin, end) of `indices` (values below 2^bits, bits 1 to 8) as one stripe. With
// latitude, `written` (where given: `indices` itself, or a copy) is changed there to what was
// written.
LzwStripe EncodeLzwStripe(const uint8_t* indices, size_t begin, size_t end, int bits,
                          const LzwLatitude& latitude, uint8_t* written);

// Appends the image data of an image's stripes, in order: the minimum code size, the LZW
// codes (a clear code before each stripe) in sub-blocks, the block terminator.
void AppendLzw(const std::vector<LzwStripe>& stripes, int bits, std::vector<uint8_t>& out);

// How many bytes AppendLzw appends for these stripes.
size_t LzwSize(const std::vector<LzwStripe>& stripes, int bits);

// The same for all of `indices` in one stripe.
void AppendLzw(std::vector<uint8_t>& indices, int bits, const LzwLatitude& latitude,
               std::vector<uint8_t>& out);

}  // namespace zembral
