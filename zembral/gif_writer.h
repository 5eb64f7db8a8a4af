// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The composed canvas as one small GIF: one palette of at most 256 colours for the whole
// canvas, then LZW through giflib. A canvas with no more colours than that is written
// exactly; otherwise libimagequant chooses the palette and every pixel takes its nearest
// colour.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zembral/rgba_image.h"

namespace zembral {

// The defaults are measured on photographs arranged 3x3 and 6x5 (bench/bench_zembral):
// error diffusion adds noise that LZW compresses worst and costs more PSNR than it gains;
// a quality target of 50 lets a canvas that needs fewer than 256 colours have fewer (a
// smaller palette and fewer distinct runs: smaller LZW), while a busy one gets all 256.
struct QuantiseOptions {
  int max_colours = 256;
  int quality = 50;        // libimagequant's 0-100 target: it stops adding colours there
  float dithering = 0.0f;  // error diffusion, 0 (none) to 1 (full)
  int speed = 8;           // libimagequant 1 (slow, best) to 10 (fast)
  // The palette is learnt from every sample_step-th pixel of every sample_step-th row, plus
  // these colours exactly (label text must not be approximated by a photo's colours).
  int sample_step = 3;
  std::vector<Rgb> fixed_colours;
};

bool EncodeGif(const RgbaImage& canvas, const QuantiseOptions& options, std::vector<uint8_t>& out,
               std::string& error);

// Writes the GIF whole or not at all (a temporary beside it, then a rename).
bool WriteGif(const RgbaImage& canvas, const QuantiseOptions& options,
              const std::filesystem::path& path, std::string& error);

}  // namespace zembral
