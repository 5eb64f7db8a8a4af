// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The composed canvas as one small GIF: one palette of at most 256 colours for the whole
// canvas, then LZW. A canvas with no more colours than that is written exactly when it fits
// the budget; otherwise libimagequant chooses the palette, every pixel takes its nearest
// colour, and where that overruns the budget the encoder takes latitude among near colours
// to lengthen LZW's strings (the least latitude that fits; fewer colours only past it).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zembral/layout.h"
#include "zembral/rgba_image.h"

namespace zembral {

// A preview is about 100 KB, what a 2400 bps line carries in seven minutes.
inline constexpr size_t kDefaultBudget = 100 * 1024;

// The defaults are measured on photographs and screenshots arranged 2x2, 3x3 and 6x5
// (bench/bench_preview_quality): at a given size, error diffusion costs more fidelity than
// it gains (its noise is what LZW compresses worst, so it costs colours too).
struct QuantiseOptions {
  // The GIF's largest size in bytes (0: no limit). The palette gets as many colours as fit:
  // more colours always look better, but every one also makes LZW's runs shorter.
  size_t budget = kDefaultBudget;
  int max_colours = 256;
  float dithering = 0.0f;  // error diffusion, 0 (none) to 1 (full)
  // libimagequant 1 (slow, best) to 10 (fast). Its palette is only where the k-means
  // passes start: after them, 8 is as good as 3 on photographs (29 arranged 6x5: 33.37 dB
  // against 33.40) in a third of the time, and better on screenshots (0.3 dB arranged 2x2).
  int speed = 8;
  // libimagequant learns from every sample_step-th pixel of every sample_step-th row, plus
  // these colours exactly (label text must not be approximated by a photo's colours); the
  // k-means passes then take every pixel. A sparser sample misses screenshots' thin lines.
  int sample_step = 3;
  std::vector<Rgb> fixed_colours;
  // The canvas's cells, one picture each: the palette serves every cell's picture alike
  // rather than the canvas's pixels alike (none: the whole canvas is one part).
  Grid parts;
};

// Fewer colours than this would not be a preview; a budget that even they overrun gets
// the smallest GIF they make.
inline constexpr int kFewestColours = 8;

bool EncodeGif(const RgbaImage& canvas, const QuantiseOptions& options, std::vector<uint8_t>& out,
               std::string& error);

// Writes the GIF whole or not at all (a temporary beside it, then a rename).
bool WriteGif(const RgbaImage& canvas, const QuantiseOptions& options,
              const std::filesystem::path& path, std::string& error);

}  // namespace zembral
