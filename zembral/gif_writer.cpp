// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_writer.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <unordered_map>

#include "zembral/fan_out.h"
#include "zembral/gif_lzw.h"

namespace zembral {
namespace {

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};

void PutWord(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xff));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// The palette as the latitude reads it, and which entries are label colours.
LzwLatitude LatitudeFor(const RgbaImage& canvas, const liq_palette& palette,
                        const std::vector<Rgb>& fixed, int tolerance, std::array<Rgb, 256>& rgb) {
  LzwLatitude latitude;
  for (unsigned i = 0; i < palette.count; ++i) {
    const liq_color& c = palette.entries[i];
    rgb[i] = Rgb{c.r, c.g, c.b};
    latitude.pinned[i] = std::any_of(fixed.begin(), fixed.end(), [&c](const Rgb& f) {
      return f.r == c.r && f.g == c.g && f.b == c.b;
    });
  }
  latitude.canvas = &canvas;
  latitude.palette = rgb.data();
  latitude.tolerance = tolerance;
  return latitude;
}

// One image, one global palette, no extensions: GIF87a. `indices` is changed where the
// latitude lets the encoder choose.
void Encode(std::vector<uint8_t>& indices, const liq_palette& palette, int width, int height,
            const LzwLatitude& latitude, std::vector<uint8_t>& out) {
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.count)) ++bits;
  out.clear();
  out.reserve(indices.size() / 2);
  const char kSignature[] = "GIF87a";
  out.insert(out.end(), kSignature, kSignature + 6);
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(static_cast<uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1)));
  out.push_back(0);  // background colour
  out.push_back(0);  // square pixels
  for (int i = 0; i < (1 << bits); ++i) {
    liq_color c = i < static_cast<int>(palette.count) ? palette.entries[i] : liq_color{};
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  out.push_back(0x2c);
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(0);  // no local palette, not interlaced
  AppendLzw(indices, bits, latitude, out);
  out.push_back(0x3b);
}

// The canvas's own colours when there are at most `limit` of them (a plain background, a
// few flat pictures): then the GIF is exact at no cost in size.
bool ExactPalette(const RgbaImage& canvas, int limit, liq_palette& palette,
                  std::vector<uint8_t>& indices) {
  std::unordered_map<uint32_t, uint8_t> seen;
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* p = &canvas.pixels[i * 4];
    uint32_t key = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    auto [it, added] = seen.try_emplace(key, static_cast<uint8_t>(seen.size()));
    if (added) {
      if (static_cast<int>(seen.size()) > limit) return false;
      palette.entries[it->second] = liq_color{p[0], p[1], p[2], 255};
    }
    indices[i] = it->second;
  }
  palette.count = static_cast<unsigned>(seen.size());
  return true;
}

// Mapping and re-centring, repeated: each pass moves the palette to the mean of its pixels
// (k-means). Trials make one pass; the chosen one gets these more, worth 0.4 dB on
// photographs, for about a remap's time each.
constexpr int kRefinePasses = 2;
// A canvas over the budget at all colours is most likely photographs, whose palette settles
// as well on the sample, in a ninth of the time: these passes there, then one on every
// pixel (measured on photographs: as good as two on every pixel). Screenshots' thin lines
// and small text need every pixel, but they mostly fit without this.
constexpr int kSamplePasses = 3;

int Distance(const uint8_t* p, const liq_color& c) {
  int dr = p[0] - c.r, dg = p[1] - c.g, db = p[2] - c.b;
  return dr * dr + dg * dg + db * db;
}

// Each pixel to its nearest palette colour (squared RGB distance, the measure PSNR uses),
// then each palette colour to the mean of its pixels (a k-means step:
// flat areas get their exact colour back); the fixed colours stay. Rows are split among
// threads; each keeps a small cache, as flat areas and repeated colours are most of a canvas.
void Remap(const RgbaImage& canvas, const std::vector<Rgb>& fixed, liq_palette& palette,
           std::vector<uint8_t>& indices) {
  // Colour space cut into 8 x 8 x 8 boxes; each box lists the entries that can be nearest
  // to some colour in it (those no further from the box than the box's farthest corner is
  // from the entry that is best at that). Exact, and a pixel looks at a few entries.
  const int count = static_cast<int>(palette.count);
  constexpr int kBoxBits = 3, kBoxes = 1 << kBoxBits, kSpan = 256 >> kBoxBits;
  std::vector<uint8_t> candidates;
  std::vector<int> first(kBoxes * kBoxes * kBoxes + 1);
  auto axis = [](int v, int lo, bool far) {
    int hi = lo + kSpan - 1;
    if (far) return std::max(v - lo, hi - v);
    return v < lo ? lo - v : v > hi ? v - hi : 0;
  };
  for (int box = 0; box < kBoxes * kBoxes * kBoxes; ++box) {
    const int lo[3] = {(box >> (2 * kBoxBits)) * kSpan, ((box >> kBoxBits) & (kBoxes - 1)) * kSpan,
                       (box & (kBoxes - 1)) * kSpan};
    auto distance = [&](const liq_color& c, bool far) {
      int d = 0;
      for (int k = 0; k < 3; ++k) {
        int v = axis(k == 0 ? c.r : k == 1 ? c.g : c.b, lo[k], far);
        d += v * v;
      }
      return d;
    };
    int bound = INT32_MAX;
    for (int k = 0; k < count; ++k) bound = std::min(bound, distance(palette.entries[k], true));
    first[box] = static_cast<int>(candidates.size());
    for (int k = 0; k < count; ++k) {
      if (distance(palette.entries[k], false) <= bound)
        candidates.push_back(static_cast<uint8_t>(k));
    }
  }
  first.back() = static_cast<int>(candidates.size());
  auto nearest = [&](const uint8_t* p) {
    int box = (p[0] >> (8 - kBoxBits)) << (2 * kBoxBits) | (p[1] >> (8 - kBoxBits)) << kBoxBits |
              p[2] >> (8 - kBoxBits);
    int best = INT32_MAX, best_index = 0;
    for (int i = first[box]; i < first[box + 1]; ++i) {
      int d = Distance(p, palette.entries[candidates[i]]);
      if (d < best) {
        best = d;
        best_index = candidates[i];
      }
    }
    return static_cast<uint8_t>(best_index);
  };
  using Sums = std::array<std::array<uint64_t, 4>, 256>;  // r, g, b, pixels per entry
  auto work = [&](int first_row, int end_row, Sums& sums) {
    constexpr int kCacheBits = 14;
    std::vector<uint32_t> keys(1 << kCacheBits, 0xffffffffu);
    std::vector<uint8_t> values(1 << kCacheBits);
    for (int y = first_row; y < end_row; ++y) {
      for (int x = 0; x < canvas.width; ++x) {
        const uint8_t* p = canvas.At(x, y);
        uint32_t key = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
        if (keys[slot] != key) {
          keys[slot] = key;
          values[slot] = nearest(p);
        }
        uint8_t index = values[slot];
        indices[static_cast<size_t>(y) * canvas.width + x] = index;
        auto& sum = sums[index];
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
        ++sum[3];
      }
    }
  };
  const int workers = WorkerCount();
  std::vector<Sums> sums(workers, Sums{});
  FanOut(workers, [&](int t) {
    work(canvas.height * t / workers, canvas.height * (t + 1) / workers, sums[t]);
  });
  for (int k = 0; k < count; ++k) {
    std::array<uint64_t, 4> total{};
    for (const Sums& s : sums)
      for (int c = 0; c < 4; ++c) total[c] += s[k][c];
    const liq_color& c = palette.entries[k];
    bool pinned = std::any_of(fixed.begin(), fixed.end(), [&c](const Rgb& f) {
      return f.r == c.r && f.g == c.g && f.b == c.b;
    });
    if (total[3] == 0 || pinned) continue;
    auto mean = [&](int c) { return static_cast<uint8_t>((total[c] + total[3] / 2) / total[3]); };
    palette.entries[k] = liq_color{mean(0), mean(1), mean(2), 255};
  }
}

// One setting tried: libimagequant's palette of at most `colours` colours, every pixel
// mapped to it, LZW-encoded.
struct Outcome {
  int colours = 0;
  int tolerance = 0;
  liq_palette palette{};
  std::vector<uint8_t> indices;  // each pixel's nearest entry
  std::vector<uint8_t> bytes;
};

// libimagequant's speed for canvases of few colours: on screenshots arranged 2x2 it gives
// 0.3 dB more than 3, in a smaller file.
constexpr int kFlatSpeed = 8;

class Trial {
 public:
  Trial(const RgbaImage& canvas, const QuantiseOptions& options)
      : canvas_(canvas),
        options_(options),
        indices_(static_cast<size_t>(canvas.width) * canvas.height) {}

  // The palette from a sample: a ninth of the pixels finds the same colours in a ninth of
  // the time; every pixel is then mapped to it.
  bool Prepare(std::string& error) {
    attr_.reset(liq_attr_create());
    if (!attr_) {
      error = "colour quantiser set-up failed";
      return false;
    }
    const int step = std::max(options_.sample_step, 1);
    const int sample_width = (canvas_.width + step - 1) / step;
    const int sample_height = (canvas_.height + step - 1) / step;
    sample_ = RgbaImage(sample_width, sample_height);
    sample_indices_.resize(static_cast<size_t>(sample_width) * sample_height);
    for (int y = 0; y < sample_height; ++y) {
      for (int x = 0; x < sample_width; ++x) {
        std::memcpy(sample_.At(x, y), canvas_.At(x * step, y * step), 4);
      }
    }
    // A sample with few colours of its own (screenshots, diagrams: under 3 % measured, where
    // photographs have over 30 %) gets the quick setting, which suits it better.
    std::vector<bool> seen(1 << 24);
    int distinct = 0;
    for (size_t i = 0; i < sample_.pixels.size(); i += 4) {
      const uint8_t* p = &sample_.pixels[i];
      uint32_t key = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      if (!seen[key]) seen[key] = true, ++distinct;
    }
    const bool photographic = distinct > static_cast<int>(sample_.pixels.size() / 4 / 8);
    const int speed = photographic ? options_.speed : kFlatSpeed;
    if (liq_set_speed(attr_.get(), speed) != LIQ_OK) {
      error = "colour quantiser set-up failed";
      return false;
    }
    sample_image_.reset(
        liq_image_create_rgba(attr_.get(), sample_.pixels.data(), sample_width, sample_height, 0));
    if (!sample_image_) {
      error = "colour histogram failed";
      return false;
    }
    return true;
  }

  bool Run(int colours, int tolerance, Outcome& outcome, std::string& error) {
    outcome.colours = colours;
    outcome.tolerance = tolerance;
    if (liq_set_max_colors(attr_.get(), colours) != LIQ_OK ||
        liq_set_quality(attr_.get(), 0, 100) != LIQ_OK) {
      error = "colour quantiser set-up failed";
      return false;
    }
    // A histogram serves one quantisation.
    std::unique_ptr<liq_histogram, LiqDeleter> histogram(liq_histogram_create(attr_.get()));
    if (!histogram ||
        liq_histogram_add_image(histogram.get(), attr_.get(), sample_image_.get()) != LIQ_OK) {
      error = "colour histogram failed";
      return false;
    }
    for (const Rgb& c : options_.fixed_colours) {
      if (liq_histogram_add_fixed_color(histogram.get(), liq_color{c.r, c.g, c.b, 255}, 0) !=
          LIQ_OK) {
        error = "colour histogram failed";
        return false;
      }
    }
    liq_result* raw = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr_.get(), &raw) != LIQ_OK) {
      error = "colour quantisation failed";
      return false;
    }
    std::unique_ptr<liq_result, LiqDeleter> result(raw);
    outcome.palette = *liq_get_palette(result.get());
    if (options_.dithering > 0) {
      // Error diffusion is sequential by nature: libimagequant's own remapping.
      liq_set_dithering_level(result.get(), options_.dithering);
      std::unique_ptr<liq_image, LiqDeleter> image(
          liq_image_create_rgba(attr_.get(), const_cast<uint8_t*>(canvas_.pixels.data()),
                                canvas_.width, canvas_.height, 0));
      if (!image || liq_write_remapped_image(result.get(), image.get(), indices_.data(),
                                             indices_.size()) != LIQ_OK) {
        error = "colour remapping failed";
        return false;
      }
      outcome.palette = *liq_get_palette(result.get());
      outcome.indices = indices_;
      Pack(outcome, 0);
      return true;
    }
    Map(outcome, 1, false);
    return true;
  }

  // More k-means passes from where an outcome's palette stands.
  void Refine(Outcome& outcome, bool on_sample) {
    Map(outcome, on_sample ? kSamplePasses + 1 : kRefinePasses, on_sample);
  }

  // LZW-encoded with the latitude given (the mapping itself is kept for other latitudes).
  void Pack(Outcome& outcome, int tolerance) {
    outcome.tolerance = tolerance;
    indices_ = outcome.indices;
    std::array<Rgb, 256> rgb;
    Encode(indices_, outcome.palette, canvas_.width, canvas_.height,
           LatitudeFor(canvas_, outcome.palette, options_.fixed_colours, tolerance, rgb),
           outcome.bytes);
  }

 private:
  // All passes but the last on the sample, where the palette settles as well in a ninth of
  // the time (measured: no worse than two passes on every pixel); the last maps every pixel.
  // With on_sample, all passes but the last run on the sample.
  void Map(Outcome& outcome, int passes, bool on_sample) {
    for (int pass = 0; pass < passes; ++pass) {
      const bool whole = !on_sample || pass == passes - 1;
      Remap(whole ? canvas_ : sample_, options_.fixed_colours, outcome.palette,
            whole ? indices_ : sample_indices_);
    }
    outcome.indices = indices_;
    Pack(outcome, outcome.tolerance);
  }

  const RgbaImage& canvas_;
  const QuantiseOptions& options_;
  std::vector<uint8_t> indices_;
  RgbaImage sample_;
  std::vector<uint8_t> sample_indices_;
  std::unique_ptr<liq_attr, LiqDeleter> attr_;
  std::unique_ptr<liq_image, LiqDeleter> sample_image_;
};

// Colour counts tried between one that fits and one that does not: enough to land within a
// few colours of the budget.
constexpr int kColourTrials = 3;

// The latitude the encoder may take at most (squared RGB distance beyond a pixel's nearest
// entry), and the encodes that look for the least that fits.
constexpr int kMostTolerance = 512;
constexpr int kToleranceTrials = 6;
constexpr double kCloseEnough = 0.995;

}  // namespace

bool EncodeGif(const RgbaImage& canvas, const QuantiseOptions& options, std::vector<uint8_t>& out,
               std::string& error) {
  const size_t budget = options.budget > 0 ? options.budget : SIZE_MAX;
  int most = std::clamp(options.max_colours, 2, 256);
  {
    std::vector<uint8_t> indices(static_cast<size_t>(canvas.width) * canvas.height);
    liq_palette palette{};
    if (ExactPalette(canvas, most, palette, indices)) {
      Encode(indices, palette, canvas.width, canvas.height, LzwLatitude{}, out);
      if (out.size() <= budget || static_cast<int>(palette.count) <= kFewestColours) return true;
      most = static_cast<int>(palette.count) - 1;  // exact is too big: fewer colours
    }
  }
  // libimagequant parallelises with OpenMP; a few threads are plenty for one canvas, and on
  // a BBS other nodes want the rest of the machine.
  omp_set_num_threads(std::min(4, omp_get_num_procs()));
  Trial trial(canvas, options);
  if (!trial.Prepare(error)) return false;
  auto fits = [budget](const Outcome& o) { return o.bytes.size() <= budget; };
  const bool dithered = options.dithering > 0;
  const int most_tolerance = dithered ? 0 : kMostTolerance;

  // All colours, each pixel its nearest, refined: the best there is, if it fits.
  Outcome first;
  if (!trial.Run(most, 0, first, error)) return false;
  if (!dithered && fits(first)) {
    Outcome refined = first;
    trial.Refine(refined, false);
    out.swap(fits(refined) ? refined.bytes : first.bytes);
    return true;
  }
  if (!dithered) trial.Refine(first, true);
  if (fits(first) || most <= kFewestColours) {
    out.swap(first.bytes);
    return true;
  }
  // All colours with latitude: the least that fits. The size falls smoothly with the
  // tolerance, so each guess is where the line through the sizes on either side meets the
  // budget, kept away from the ends so that the bracket shrinks.
  if (most_tolerance > 0) {
    std::vector<uint8_t> exact_bytes = first.bytes;
    trial.Pack(first, most_tolerance);
    if (fits(first)) {
      int lo = 0, hi = most_tolerance;
      double lo_size = static_cast<double>(exact_bytes.size());
      double hi_size = static_cast<double>(first.bytes.size());
      std::vector<uint8_t> best = first.bytes;
      // Within a few hundred bytes of the budget is as good as it gets.
      const double close = static_cast<double>(budget) * kCloseEnough;
      for (int round = 0; round < kToleranceTrials && hi - lo > 1 && hi_size < close; ++round) {
        double t = (lo_size - static_cast<double>(budget)) / std::max(1.0, lo_size - hi_size);
        // The size falls about linearly with the distance the latitude allows.
        double x_lo = std::sqrt(lo), x_hi = std::sqrt(hi);
        double x = x_lo + std::clamp(t, 0.0, 1.0) * (x_hi - x_lo);
        int span = hi - lo, margin = std::max(1, span / 8);
        int guess = std::clamp(static_cast<int>(std::lround(x * x)), lo + margin, hi - margin);
        trial.Pack(first, guess);
        if (fits(first)) {
          hi = guess;
          hi_size = static_cast<double>(first.bytes.size());
          best = first.bytes;
        } else {
          lo = guess;
          lo_size = static_cast<double>(first.bytes.size());
        }
      }
      out.swap(best);
      return true;
    }
  }

  // Fewer colours: LZW's size grows about linearly with the bits per pixel, so each guess
  // is where the line through the nearest sizes on either side meets the budget (aiming a
  // little under it, as sizes wobble from one colour to the next). Until there is a size
  // below the budget, the line is the one through the last two sizes over it, or a bit
  // less per pixel costing a sixth of the size; every step takes a twelfth of the colours
  // at least, so the search ends.
  const int fewest =
      std::min(most, std::max(kFewestColours, static_cast<int>(options.fixed_colours.size()) + 1));
  const double aim = static_cast<double>(budget) * 0.985;
  Outcome over = std::move(first);
  std::optional<Outcome> under;
  std::optional<std::pair<int, size_t>> before;  // the over point before `over`
  for (int closer = 0; over.colours > fewest && (!under || closer++ < kColourTrials);) {
    const double over_size = static_cast<double>(over.bytes.size());
    const double x_over = std::log2(over.colours);
    double bits;
    if (under) {
      double x_under = std::log2(under->colours);
      double under_size = static_cast<double>(under->bytes.size());
      double t = (static_cast<double>(budget) - under_size) / (over_size - under_size);
      bits = x_under + std::clamp(t, 0.0, 1.0) * (x_over - x_under);
    } else if (before && before->second > over.bytes.size()) {
      double slope =
          (static_cast<double>(before->second) - over_size) / (std::log2(before->first) - x_over);
      bits = x_over - (over_size - aim) / slope;
    } else {
      bits = x_over - (over_size - aim) / (over_size / 6.0);
    }
    int colours = static_cast<int>(std::floor(std::exp2(bits)));
    if (!under) colours = std::min(colours, over.colours - std::max(1, over.colours / 12));
    colours = std::clamp(colours, fewest, over.colours - 1);
    if (under && colours <= under->colours) break;  // nothing left between them
    Outcome next;
    if (!trial.Run(colours, most_tolerance, next, error)) return false;
    if (fits(next)) {
      under = std::move(next);
    } else {
      before = std::pair{over.colours, over.bytes.size()};
      over = std::move(next);
    }
  }
  if (under) {
    // The chosen one refined, where that still fits.
    if (!dithered) {
      Outcome refined = *under;
      trial.Refine(refined, false);
      if (fits(refined)) under = std::move(refined);
    }
    out.swap(under->bytes);
    return true;
  }
  out.swap(over.bytes);  // still over at the fewest colours: the smallest there is
  return true;
}

bool WriteGif(const RgbaImage& canvas, const QuantiseOptions& options,
              const std::filesystem::path& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!EncodeGif(canvas, options, bytes, error)) return false;
  std::filesystem::path temporary = path;
  temporary += ".$$$";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      error = "cannot write " + path.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace zembral
