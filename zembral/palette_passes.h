// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The k-means passes that settle a palette on a canvas: each pass maps the canvas's distinct
// colours to their nearest entries and moves the entries towards the colours they got, each
// part (a cell of the grid) weighed by its own error.
#include <libimagequant.h>

#include <cstdint>
#include <vector>

#include "zembral/layout.h"
#include "zembral/rgba_image.h"

namespace zembral {

// The canvas's parts (one per cell of the grid, or the whole canvas): a number per pixel.
std::vector<uint8_t> PartOfEachPixel(int width, int height, Grid parts);

// What a pass weighs each part's pixels by, so that every part's error counts against its
// own: 1 / (its mean squared error), the weights averaging 1 over the pixels. Minimising
// the weighted error at every pass lowers the sum of the parts' log errors (a
// majorise-minimise step), which is every picture's PSNR counted alike: a busy photograph
// cannot take the colours that a calm one needs. A part near exact gets the weight of one
// at this error, so that it cannot take them all either.
inline constexpr double kLeastPartError = 3.0;  // squared RGB distance per pixel, about 48 dB

std::vector<double> PartWeights(const std::vector<double>& error,
                                const std::vector<double>& pixels);

// What Remap keeps of an image (the canvas, or every other pixel of it) from one pass to
// the next. Passes go over its distinct colours in each part, not its pixels: a canvas of
// scaled photographs has about one colour in four pixels of its own, flat areas and labels
// far fewer, and pixels of one colour and part are counted alike in every sum.
struct Pixels {
  std::vector<uint8_t> part;        // which part each pixel is in
  std::vector<double> part_pixels;  // how many pixels each part has
  std::vector<bool> boxes;          // the colour boxes its colours fall in
  // Each distinct colour in a part as its pixel reads, the part in place of alpha, box by
  // box; how many pixels have it; its entry from the last mapping.
  std::vector<uint32_t> colours, counts;
  std::vector<uint8_t> entries;
  std::vector<uint32_t> colour_of;  // each pixel's distinct colour, where they are needed
  bool mapped = false;              // whether `entries` holds a mapping yet
};

// The distinct colours of image in each part, counted (and each pixel's, when
// keep_pixels), found through a hash table kept at most three quarters full, then put box
// by box: a pass reads one box's candidates for many colours in a row, and the colour
// before is the best first guess there is while nothing has been mapped.
void CountColours(const RgbaImage& image, bool keep_pixels, Pixels& pixels);

// Each pixel to its nearest palette colour (squared RGB distance, the measure PSNR uses),
// then each palette colour past the weighted mean of its pixels (an over-relaxed k-means
// step), the means themselves in `means` (flat areas get their exact colour back there);
// the fixed colours stay. Answers each part's squared error. The colours are split among
// threads.
std::vector<double> Remap(Pixels& pixels, const std::vector<double>& weight,
                          const std::vector<Rgb>& fixed, liq_palette& palette, liq_palette& means);

}  // namespace zembral
