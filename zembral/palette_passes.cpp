// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/palette_passes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "zembral/fan_out.h"
#include "zembral/nearest_colour.h"

namespace zembral {
namespace {

// A pixel's colour with its part in place of alpha.
uint32_t ColourInPart(const uint8_t* pixel, uint8_t part) {
  const uint8_t bytes[4] = {pixel[0], pixel[1], pixel[2], part};
  uint32_t colour;
  std::memcpy(&colour, bytes, 4);
  return colour;
}

// One thread's share of a remap pass: weighted r, g, b and weight per entry, and the squared
// error per part.
struct RemapShare {
  std::array<std::array<double, 4>, 256> sums{};
  std::vector<double> error;
};

// The distinct colours [first, end) to their nearest entries (the last mapping's entry is
// the first guess when `hinted`), summed into `share`.
void RemapColours(Pixels& pixels, const std::vector<double>& weight, const NearestColour& nearest,
                  bool hinted, size_t first, size_t end, RemapShare& share) {
  const size_t parts = weight.size();
  // Plain pointers: a store through the byte-sized entries may alias anything, and would
  // have every vector's data pointer read again each colour.
  const uint32_t* colour = pixels.colours.data();
  const uint32_t* count = pixels.counts.data();
  uint8_t* entry = pixels.entries.data();
  // Counted in integers per part and entry, weighed once at the end: a floating-point
  // multiply-add per colour into the entry's sums waits on the one before whenever
  // neighbours share an entry, as they mostly do. Folded into the weighted sums before a
  // count could overflow.
  using Counts = uint32_t __attribute__((vector_size(16)));  // r, g, b, pixels
  std::vector<Counts> counts(parts * 256, Counts{});
  std::vector<uint64_t> error(parts, 0);
  auto fold = [&] {
    for (size_t which = 0; which < parts; ++which) {
      const double w = weight[which];
      for (int k = 0; k < 256; ++k) {
        Counts& c = counts[which * 256 + k];
        for (int i = 0; i < 4; ++i) share.sums[k][i] += w * c[i];
        c = Counts{};
      }
    }
  };
  constexpr uint32_t kFoldPixels = uint32_t{1} << 24;  // 255 of them still fit 32 bits
  uint32_t pending = 0;
  int index = 0;
  for (size_t u = first; u < end; ++u) {
    const auto* rgb = reinterpret_cast<const uint8_t*>(&colour[u]);
    const int which = rgb[3];
    index = nearest.Find(rgb, hinted ? entry[u] : index);
    entry[u] = static_cast<uint8_t>(index);
    uint32_t n = count[u];
    error[which] += static_cast<uint64_t>(n) * static_cast<uint32_t>(nearest.Distance(rgb, index));
    Counts* counted = &counts[static_cast<size_t>(which) * 256 + index];
    while (n > 0) {
      const uint32_t take = std::min(n, kFoldPixels - pending);
      *counted += Counts{rgb[0], rgb[1], rgb[2], 1} * take;
      n -= take;
      if ((pending += take) == kFoldPixels) fold(), pending = 0;
    }
  }
  fold();
  share.error.assign(error.begin(), error.end());
}

// How far past the weighted mean of its pixels an entry moves from where it was: plain
// k-means creeps towards where it settles, and a step a little longer gets there in fewer
// passes. Measured on 3 and 29 photographs: 1.2 to 1.5 all end 0.01 to 0.08 dB better
// than 1 after as many passes or fewer; 1.4 was best on both. The palette a mapping is
// written with is the plain means of its own pass, which no other palette beats.
constexpr double kOverRelaxation = 1.4;

// Each entry that is not a fixed colour moves past the weighted mean of its pixels; `means`
// gets the means themselves.
void MoveToMeans(const std::vector<RemapShare>& shares, const std::vector<Rgb>& fixed,
                 liq_palette& palette, liq_palette& means) {
  means = palette;
  for (int k = 0; k < static_cast<int>(palette.count); ++k) {
    std::array<double, 4> sum{};
    for (const RemapShare& share : shares)
      for (int c = 0; c < 4; ++c) sum[c] += share.sums[k][c];
    const liq_color& c = palette.entries[k];
    bool pinned = std::any_of(fixed.begin(), fixed.end(), [&c](const Rgb& f) {
      return f.r == c.r && f.g == c.g && f.b == c.b;
    });
    if (sum[3] <= 0 || pinned) continue;
    const uint8_t was[3] = {c.r, c.g, c.b};
    auto moved = [&](int c, double step) {
      const double to = was[c] + step * (sum[c] / sum[3] - was[c]);
      return static_cast<uint8_t>(std::clamp(std::lround(to), 0l, 255l));
    };
    means.entries[k] = liq_color{moved(0, 1), moved(1, 1), moved(2, 1), 255};
    palette.entries[k] = liq_color{moved(0, kOverRelaxation), moved(1, kOverRelaxation),
                                   moved(2, kOverRelaxation), 255};
  }
}

}  // namespace

std::vector<uint8_t> PartOfEachPixel(int width, int height, Grid parts) {
  std::vector<uint8_t> part(static_cast<size_t>(width) * height, 0);
  for (int i = 0; i < parts.Cells() && i < 256; ++i) {
    const Rect r = CellRect(width, height, parts, i);
    for (int y = r.y; y < r.y + r.h; ++y)
      std::fill_n(&part[static_cast<size_t>(y) * width + r.x], r.w, static_cast<uint8_t>(i));
  }
  return part;
}

std::vector<double> PartWeights(const std::vector<double>& error,
                                const std::vector<double>& pixels) {
  std::vector<double> weight(error.size(), 1.0);
  double total = 0, weighted = 0;
  for (size_t i = 0; i < error.size(); ++i) {
    if (pixels[i] == 0) continue;
    weight[i] = pixels[i] / std::max(error[i], kLeastPartError * pixels[i]);
    total += pixels[i];
    weighted += weight[i] * pixels[i];
  }
  if (weighted > 0)
    for (double& w : weight) w *= total / weighted;
  return weight;
}

void CountColours(const RgbaImage& image, bool keep_pixels, Pixels& pixels) {
  const size_t n = image.pixels.size() / 4;
  std::vector<uint32_t> colours, counts;
  pixels.colour_of.assign(keep_pixels ? n : 0, 0);
  constexpr uint32_t kEmpty = UINT32_MAX;
  int bits = 12;
  std::vector<uint32_t> table(size_t{1} << bits, kEmpty);
  auto slot_of = [&](uint32_t colour) {
    const size_t mask = table.size() - 1;
    size_t h = static_cast<size_t>((colour * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (table[h] != kEmpty && colours[table[h]] != colour) h = (h + 1) & mask;
    return h;
  };
  uint32_t previous = 0, id = kEmpty;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t colour = ColourInPart(&image.pixels[i * 4], pixels.part[i]);
    if (id == kEmpty || colour != previous) {
      const size_t h = slot_of(colour);
      if (table[h] == kEmpty) {
        id = static_cast<uint32_t>(colours.size());
        table[h] = id;
        colours.push_back(colour);
        counts.push_back(0);
        if (4 * colours.size() > 3 * table.size()) {
          table.assign(size_t{1} << ++bits, kEmpty);
          for (uint32_t c = 0; c < colours.size(); ++c) table[slot_of(colours[c])] = c;
        }
      } else {
        id = table[h];
      }
      previous = colour;
    }
    ++counts[id];
    if (keep_pixels) pixels.colour_of[i] = id;
  }
  table = {};
  const size_t m = colours.size();
  auto box_of = [&colours](size_t c) {
    return NearestColour::BoxOf(reinterpret_cast<const uint8_t*>(&colours[c]));
  };
  std::vector<uint32_t> start(NearestColour::kBoxes + 1, 0);
  for (size_t c = 0; c < m; ++c) ++start[box_of(c) + 1];
  for (int b = 0; b < NearestColour::kBoxes; ++b) start[b + 1] += start[b];
  std::vector<uint32_t> moved_to(m);
  pixels.colours.resize(m);
  pixels.counts.resize(m);
  for (size_t c = 0; c < m; ++c) {
    const uint32_t to = start[box_of(c)]++;
    moved_to[c] = to;
    pixels.colours[to] = colours[c];
    pixels.counts[to] = counts[c];
  }
  for (uint32_t& c : pixels.colour_of) c = moved_to[c];
  pixels.entries.assign(m, 0);
}

std::vector<double> Remap(Pixels& pixels, const std::vector<double>& weight,
                          const std::vector<Rgb>& fixed, liq_palette& palette, liq_palette& means) {
  const int count = static_cast<int>(palette.count);
  std::array<Rgb, 256> rgb{};
  for (int k = 0; k < count; ++k)
    rgb[k] = Rgb{palette.entries[k].r, palette.entries[k].g, palette.entries[k].b};
  const NearestColour nearest(rgb.data(), count, pixels.boxes);
  // A colour's entry before the palette moved is the best first guess, else the entry of
  // the colour before it.
  const bool hinted = pixels.mapped;
  pixels.mapped = true;
  // Shares of at least kLeastShare colours: below that a thread costs more than it saves.
  constexpr size_t kLeastShare = 4096;
  const size_t colours = pixels.colours.size();
  const int workers = static_cast<int>(std::clamp<size_t>(colours / kLeastShare, 1, WorkerCount()));
  std::vector<RemapShare> shares(workers);
  FanOut(workers, [&](int t) {
    RemapColours(pixels, weight, nearest, hinted, colours * t / workers,
                 colours * (t + 1) / workers, shares[t]);
  });
  std::vector<double> total(weight.size(), 0.0);
  for (const RemapShare& share : shares)
    for (size_t i = 0; i < weight.size(); ++i) total[i] += share.error[i];
  MoveToMeans(shares, fixed, palette, means);
  return total;
}

}  // namespace zembral
