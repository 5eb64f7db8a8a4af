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
#include <future>
#include <memory>
#include <optional>
#include <unordered_map>

#include "zembral/fan_out.h"
#include "zembral/gif_lzw.h"
#include "zembral/layout.h"
#include "zembral/nearest_colour.h"
#include "zembral/palette_passes.h"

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

// The palette as the latitude reads it, and which entries are label colours; the tolerance
// is each encode's own.
LzwLatitude LatitudeFor(const RgbaImage& canvas, const liq_palette& palette,
                        const std::vector<Rgb>& fixed, std::array<Rgb, 256>& rgb) {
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
  return latitude;
}

int IndexBits(const liq_palette& palette) {
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.count)) ++bits;
  return bits;
}

// An image LZW-encoded, in stripes, and the size of its GIF: trials are compared by size, and
// only the chosen one is written.
struct Encoded {
  std::vector<LzwStripe> stripes;
  size_t size = 0;
};

// What a GIF holds besides its image data: signature, screen, palette, image descriptor,
// trailer.
size_t GifFrameSize(int bits) {
  return 6 + 7 + 3 * (size_t{1} << bits) + 10 + 1;
}

// One image, one global palette, no extensions: GIF87a.
void WriteImage(const Encoded& image, const liq_palette& palette, int width, int height,
                std::vector<uint8_t>& out) {
  const int bits = IndexBits(palette);
  out.clear();
  out.reserve(image.size);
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
  AppendLzw(image.stripes, bits, out);
  out.push_back(0x3b);
}

// What an encode is cut into: about three stripes a core, as their cost varies with what
// they hold (a background costs little), at most kMostStripes, none shorter than
// kLeastStripe pixels; on one core, the whole. Exact encodes stay whole too: each may be
// the preview as it is, which stripes make up to 2 % larger (screenshots); with latitude
// the budget sets the size, and there stripes cost nothing measurable.
constexpr int kMostStripes = 8;
constexpr size_t kLeastStripe = 32768;

int Stripes(const LzwLatitude& latitude, size_t pixels, bool exact_in_stripes) {
  const int workers = WorkerCount();
  if (workers == 1 || (latitude.tolerance <= 0 && !exact_in_stripes)) return 1;
  const int by_size = static_cast<int>(std::clamp<size_t>(pixels / kLeastStripe, 1, kMostStripes));
  return std::min(3 * workers, by_size);
}

// `indices` encoded with each latitude given, all at once, each in its stripes (exact ones
// too where exact_in_stripes: when only their size is wanted). What the latitude chose is
// not kept: the mapping stays each pixel's nearest.
std::vector<Encoded> EncodeAll(const std::vector<uint8_t>& indices, const liq_palette& palette,
                               const std::vector<LzwLatitude>& latitudes,
                               bool exact_in_stripes = false) {
  const size_t pixels = indices.size();
  const int bits = IndexBits(palette);
  std::vector<Encoded> images(latitudes.size());
  std::vector<std::pair<size_t, int>> tasks;  // which encode, which stripe
  for (size_t which = 0; which < latitudes.size(); ++which) {
    images[which].stripes.resize(Stripes(latitudes[which], pixels, exact_in_stripes));
    for (size_t stripe = 0; stripe < images[which].stripes.size(); ++stripe)
      tasks.emplace_back(which, static_cast<int>(stripe));
  }
  FanOut(static_cast<int>(tasks.size()), [&](int task) {
    const auto [which, stripe] = tasks[task];
    const int stripes = static_cast<int>(images[which].stripes.size());
    const size_t begin = pixels * stripe / stripes, end = pixels * (stripe + 1) / stripes;
    images[which].stripes[stripe] =
        EncodeLzwStripe(indices.data(), begin, end, bits, latitudes[which], nullptr);
  });
  for (Encoded& image : images) image.size = GifFrameSize(bits) + LzwSize(image.stripes, bits);
  return images;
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

// Mapping and re-centring, repeated: each pass moves the palette to (past) the weighted
// mean of its pixels (k-means). Trials make one pass; the chosen one gets up to these on
// every other pixel of every other row, then as many on every pixel. Measured on 29
// photographs arranged 6x5: two passes on every pixel give 33.0 dB, ten 33.4, the coarse
// ones first 33.5 in two thirds of the time (passes on a ninth of the pixels alone stop at
// 33.2).
constexpr int kRefinePasses = 10;
// Passes stop once one gains less than this (dB on the parts' mean PSNR): measured on
// photographs and screenshots, 0.01 keeps every set within 0.07 dB of ten passes in half
// the time; 0.02 already costs photographs 0.03 to 0.09 dB.
constexpr double kSettledDb = 0.01;

// One setting tried: libimagequant's palette of at most `colours` colours, every pixel
// mapped to it, LZW-encoded.
struct Outcome {
  int colours = 0;
  int tolerance = 0;
  liq_palette palette{};
  std::vector<uint8_t> indices;  // each pixel's nearest entry
  std::vector<double> weights;   // each part's, for the next k-means pass
  Encoded encoded;
};

// libimagequant's sample of a photographic canvas: every fourth pixel of every fourth row.
// Measured on photographs against every third: as good after the k-means passes, in two
// thirds of the time. Screenshots keep the denser sample, or thin lines lose their colour.
constexpr int kPhotographStep = 4;

class Trial {
 public:
  Trial(const RgbaImage& canvas, const QuantiseOptions& options)
      : canvas_(canvas), options_(options) {}

  // libimagequant's palette from a sample: a ninth of the pixels (photographs: a sixteenth)
  // finds the same colours in that share of the time; the k-means passes then take every
  // pixel.
  bool Prepare(std::string& error) {
    attr_.reset(liq_attr_create());
    if (!attr_) {
      error = "colour quantiser set-up failed";
      return false;
    }
    parts_ = std::clamp(options_.parts.Cells(), 1, 256);
    sample_ = Subsample(canvas_, options_.sample_step);
    // A sample with few colours of its own (screenshots, diagrams: under 3 % measured, where
    // photographs have over 30 %) keeps its density; photographs take a sparser one.
    // Colours are counted by a hash of them, a slight undercount that cannot move a tenfold
    // gap, in a table a sixteenth the size of one bit a colour.
    std::vector<bool> seen(1 << 20);
    int distinct = 0;
    for (size_t i = 0; i < sample_.pixels.size(); i += 4) {
      const uint8_t* p = &sample_.pixels[i];
      uint32_t key = (static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]) * 2654435761u >> 12;
      if (!seen[key]) seen[key] = true, ++distinct;
    }
    photographic_ = distinct > static_cast<int>(sample_.pixels.size() / 4 / 8);
    if (photographic_ && options_.sample_step < kPhotographStep) {
      sample_ = Subsample(canvas_, kPhotographStep);
    }
    if (liq_set_speed(attr_.get(), options_.speed) != LIQ_OK) {
      error = "colour quantiser set-up failed";
      return false;
    }
    sample_image_.reset(liq_image_create_rgba(attr_.get(), sample_.pixels.data(), sample_.width,
                                              sample_.height, 0));
    if (!sample_image_) {
      error = "colour histogram failed";
      return false;
    }
    return true;
  }

  bool Photographic() const { return photographic_; }

  // Quantised, then mapped (refined: with every k-means pass, else one).
  bool Run(int colours, int tolerance, bool refined, Outcome& outcome, std::string& error) {
    outcome.colours = colours;
    outcome.tolerance = tolerance;
    // What the passes need of the canvas is made beside the first quantisation: the half's
    // at once, the whole's beside the passes on the half, which are done first.
    bool quantised = false;
    FanOut(
        described_ ? 1 : 2,
        [&](int i) {
          if (i == 1) DescribeParts();
        },
        [&] { quantised = Quantise(colours, outcome, error); });
    described_ = true;
    if (!quantised) return false;
    if (options_.dithering > 0) {
      // Error diffusion is sequential by nature: libimagequant's own remapping.
      return Dither(outcome, error);
    }
    if (refined) {
      Refine(outcome);
    } else {
      Map(outcome, 1, false);
    }
    return true;
  }

  // libimagequant's palette of at most `colours` colours for the sample.
  bool Quantise(int colours, Outcome& outcome, std::string& error) {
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
    result_.reset(raw);
    outcome.palette = *liq_get_palette(result_.get());
    return true;
  }

  // The last quantisation's palette with its own error diffusion over the canvas.
  bool Dither(Outcome& outcome, std::string& error) {
    liq_set_dithering_level(result_.get(), options_.dithering);
    std::unique_ptr<liq_image, LiqDeleter> image(
        liq_image_create_rgba(attr_.get(), const_cast<uint8_t*>(canvas_.pixels.data()),
                              canvas_.width, canvas_.height, 0));
    outcome.indices.resize(static_cast<size_t>(canvas_.width) * canvas_.height);
    if (!image || liq_write_remapped_image(result_.get(), image.get(), outcome.indices.data(),
                                           outcome.indices.size()) != LIQ_OK) {
      error = "colour remapping failed";
      return false;
    }
    outcome.palette = *liq_get_palette(result_.get());
    return true;
  }

  // More k-means passes from where an outcome's palette stands.
  void Refine(Outcome& outcome) { Map(outcome, kRefinePasses, true); }

  // LZW-encoded with the latitude given (the mapping itself is kept for other latitudes).
  void Pack(Outcome& outcome, int tolerance) const {
    outcome.tolerance = tolerance;
    outcome.encoded = std::move(Packed(outcome, {tolerance})[0]);
  }

  // The same at each tolerance, all at once, leaving the outcome as it is.
  std::vector<Encoded> Packed(const Outcome& outcome, const std::vector<int>& tolerances,
                              bool exact_in_stripes = false) const {
    std::array<Rgb, 256> rgb;
    const LzwLatitude palette = LatitudeFor(canvas_, outcome.palette, options_.fixed_colours, rgb);
    std::vector<LzwLatitude> latitudes;
    std::vector<std::vector<int>> part_tolerances(tolerances.size());
    for (size_t t = 0; t < tolerances.size(); ++t) {
      const int tolerance = tolerances[t];
      LzwLatitude latitude = palette;
      latitude.tolerance = tolerance;
      // Latitude costs each part in proportion to the error it already has, which is what
      // keeps the parts' log errors, and so every picture's PSNR, going down alike.
      std::vector<int>& part_tolerance = part_tolerances[t];
      part_tolerance.assign(parts_, tolerance);
      if (outcome.weights.size() == parts_ && tolerance > 0) {
        double pixels = 0, scaled = 0;
        for (size_t i = 0; i < parts_; ++i) {
          pixels += whole_.part_pixels[i];
          scaled += whole_.part_pixels[i] / outcome.weights[i];
        }
        for (size_t i = 0; i < parts_; ++i) {
          double scale = pixels / (outcome.weights[i] * std::max(scaled, 1.0));
          part_tolerance[i] = static_cast<int>(std::lround(tolerance * scale));
        }
        latitude.part = whole_.part.data();
        latitude.part_tolerance = part_tolerance.data();
      }
      latitudes.push_back(latitude);
    }
    return EncodeAll(outcome.indices, outcome.palette, latitudes, exact_in_stripes);
  }

  // The GIF of an outcome's encode.
  void Write(const Outcome& outcome, std::vector<uint8_t>& out) const {
    WriteImage(outcome.encoded, outcome.palette, canvas_.width, canvas_.height, out);
  }

 private:
  // Every step-th pixel of every step-th row.
  static RgbaImage Subsample(const RgbaImage& image, int step) {
    step = std::max(step, 1);
    RgbaImage sample((image.width + step - 1) / step, (image.height + step - 1) / step);
    for (int y = 0; y < sample.height; ++y) {
      for (int x = 0; x < sample.width; ++x) {
        std::memcpy(sample.At(x, y), image.At(x * step, y * step), 4);
      }
    }
    return sample;
  }
  static std::vector<uint8_t> Subsample(const std::vector<uint8_t>& values, int width, int height,
                                        int step) {
    std::vector<uint8_t> sample;
    for (int y = 0; y < height; y += step) {
      for (int x = 0; x < width; x += step)
        sample.push_back(values[static_cast<size_t>(y) * width + x]);
    }
    return sample;
  }

  // The distinct colours of the canvas and of its half, each pixel's part and colour of the
  // canvas (the half's pixels are not needed after), and the colour boxes used. The whole's
  // are made on a thread of their own where there are cores to spare, and waited for by
  // Whole().
  void DescribeParts() {
    std::vector<uint8_t> part = PartOfEachPixel(canvas_.width, canvas_.height, options_.parts);
    Describe(Subsample(canvas_, 2), Subsample(part, canvas_.width, canvas_.height, 2), false,
             half_pixels_);
    whole_described_ = std::async(WorkerCount() > 1 ? std::launch::async : std::launch::deferred,
                                  [this, part = std::move(part)]() mutable {
                                    Describe(canvas_, std::move(part), true, whole_);
                                  });
  }

  Pixels& Whole() {
    if (whole_described_.valid()) whole_described_.get();
    return whole_;
  }

  void Describe(const RgbaImage& image, std::vector<uint8_t> part, bool keep_pixels,
                Pixels& pixels) const {
    pixels.part = std::move(part);
    // Counted run by run: parts lie in spans along each row, and adding to one counter a
    // pixel at a time waits on the add before.
    pixels.part_pixels.assign(parts_, 0.0);
    for (size_t start = 0, i = 1; start < pixels.part.size(); ++i) {
      if (i == pixels.part.size() || pixels.part[i] != pixels.part[start]) {
        pixels.part_pixels[pixels.part[start]] += static_cast<double>(i - start);
        start = i;
      }
    }
    CountColours(image, keep_pixels, pixels);
    if (!keep_pixels) pixels.part = {};
    pixels.boxes = NearestColour::UsedBoxes(reinterpret_cast<const uint8_t*>(pixels.colours.data()),
                                            pixels.colours.size());
  }

  // Up to `passes` k-means passes on every pixel, first (with coarse) as many on every other
  // pixel of every other row, which settle most of the way in a quarter of the time.
  void Map(Outcome& outcome, int passes, bool coarse) {
    if (outcome.weights.size() != parts_) outcome.weights.assign(parts_, 1.0);
    if (coarse) {
      Settle(half_pixels_, outcome, passes);
    }
    Pixels& whole = Whole();
    // After the half's passes the palette has moved since any mapping of the whole: its
    // entries are no guide.
    if (coarse) whole.mapped = false;
    Settle(whole, outcome, passes);
    outcome.indices.resize(whole.colour_of.size());
    for (size_t i = 0; i < whole.colour_of.size(); ++i)
      outcome.indices[i] = whole.entries[whole.colour_of[i]];
  }

  // Passes over image that stop early once one gains less than kSettledDb on the parts'
  // mean PSNR.
  void Settle(Pixels& pixels, Outcome& outcome, int passes) const {
    double previous = 0;
    liq_palette means = outcome.palette;
    for (int pass = 0; pass < passes; ++pass) {
      const std::vector<double> error =
          Remap(pixels, outcome.weights, options_.fixed_colours, outcome.palette, means);
      outcome.weights = PartWeights(error, pixels.part_pixels);
      double mean_db = 0, counted = 0;
      for (size_t i = 0; i < parts_; ++i) {
        const double n = pixels.part_pixels[i];
        if (n == 0) continue;
        mean_db -= 10 * std::log10(std::max(error[i] / n, kLeastPartError)) * n;
        counted += n;
      }
      mean_db /= std::max(counted, 1.0);
      if (pass > 0 && mean_db - previous < kSettledDb) break;
      previous = mean_db;
    }
    outcome.palette = means;
  }

  const RgbaImage& canvas_;
  const QuantiseOptions& options_;
  RgbaImage sample_;            // what libimagequant learns from
  Pixels whole_, half_pixels_;  // the canvas, and every other pixel of every other row
  size_t parts_ = 1;
  bool photographic_ = false;  // many colours of its own: photographs, not screenshots
  std::unique_ptr<liq_attr, LiqDeleter> attr_;
  std::unique_ptr<liq_image, LiqDeleter> sample_image_;
  std::unique_ptr<liq_result, LiqDeleter> result_;  // the last quantisation
  bool described_ = false;                          // whole_ and half_pixels_ begun
  std::future<void> whole_described_;               // until whole_ is made
};

// Colour counts tried between one that fits and one that does not: enough to land within a
// few colours of the budget.
constexpr int kColourTrials = 3;
// Searches stop once what fits and what does not are within a sixteenth of each other
// (colours, or latitude): to the eye they make the same picture, and looking between them
// only finds a size a little closer to the budget. Measured at budgets of 30 to 100 KB on
// photographs and screenshots, this saved up to four encodes of seven.
constexpr int kNarrowest = 16;

// The latitude the encoder may take at most (squared RGB distance beyond a pixel's nearest
// entry), and the guesses that look for the least that fits: one at a time, each encoded
// in stripes on as many cores as there are. Measured on 3 and 29 photographs on 15 cores
// against rounds of six guesses at once: a run as quick or quicker, 2 to 5 encodes where
// those made 12 to 18 (a run's CPU 4 to 35 % less), as close to the budget.
constexpr int kMostTolerance = 512;
constexpr int kToleranceTrials = 7;
constexpr double kCloseEnough = 0.997;
// What the most latitude takes off the exact size, a little less than measured on photographs
// (a quarter), so that a first guess from it mostly fits.
constexpr double kDropAtMost = 0.22;

// The next tolerance of the latitude search, over the budget at lo and fitting at hi (hi <
// 0: none found yet), or none once they are too close to be worth telling apart (see
// kNarrowest). The size falls steadily with the distance the latitude allows (its square
// root). The first guess is where the exact size, less kDropAtMost at the most, meets the
// budget (the most itself, should that overrun); while guesses overrun, the next is where
// the line through the exact size and the last of them meets the middle of what is close
// enough, or twice the distance of the last, whichever is further; then each is where the
// line through the sizes on either side meets that middle, kept away from the ends so that
// the bracket shrinks. (Sizes move in small steps: aimed at the budget itself, the line
// lands just over it as often as not.)
std::optional<int> ToleranceGuess(int lo, double lo_size, int hi, double hi_size, double exact_size,
                                  size_t budget, int most) {
  const double aim = static_cast<double>(budget) * (1 + kCloseEnough) / 2;
  if (hi < 0) {
    double x;
    if (lo == 0) {
      // First from the exact size, as though the most latitude took kDropAtMost off it.
      x = std::sqrt(most) * (lo_size - static_cast<double>(budget)) / (lo_size * kDropAtMost);
    } else {
      // Small latitudes move the size in steps, so the line may promise too little: each
      // guess at least doubles the distance.
      const double slope = (exact_size - lo_size) / std::sqrt(lo);
      x = slope > 0 ? std::sqrt(lo) + (lo_size - aim) / slope : std::sqrt(most);
      x = std::max(x, 2 * std::sqrt(lo));
    }
    if (!(x < std::sqrt(most - 1))) return most;
    return std::clamp(static_cast<int>(std::lround(x * x)), lo + 1, most);
  }
  if (hi - lo <= std::max(1, hi / kNarrowest)) return std::nullopt;
  const double t = (lo_size - aim) / std::max(1.0, lo_size - hi_size);
  const double x = std::sqrt(lo) + std::clamp(t, 0.0, 1.0) * (std::sqrt(hi) - std::sqrt(lo));
  const int margin = std::max(1, (hi - lo) / 8);
  return std::clamp(static_cast<int>(std::lround(x * x)), lo + margin, hi - margin);
}

// The canvas in its own colours, where it has at most `most` of them: true when that is
// the preview (it fits, or fewer colours would be too few); else `most` becomes one fewer
// than it has.
bool EncodeExactly(const RgbaImage& canvas, size_t budget, int& most, std::vector<uint8_t>& out) {
  std::vector<uint8_t> indices(static_cast<size_t>(canvas.width) * canvas.height);
  liq_palette palette{};
  if (!ExactPalette(canvas, most, palette, indices)) return false;
  WriteImage(EncodeAll(indices, palette, {LzwLatitude{}})[0], palette, canvas.width, canvas.height,
             out);
  if (out.size() <= budget || static_cast<int>(palette.count) <= kFewestColours) return true;
  most = static_cast<int>(palette.count) - 1;  // exact is too big: fewer colours
  return false;
}

// All colours with latitude: the least that fits, written to out (true). `first` holds the
// exact encode. Where even the most latitude overruns, `first` is left encoded with it, for
// fewer colours to start from.
bool LeastLatitude(Trial& trial, Outcome& first, size_t budget, int most_tolerance,
                   std::vector<uint8_t>& out) {
  const double close = static_cast<double>(budget) * kCloseEnough;
  int lo = 0, hi = -1;  // over the budget at lo; fits at hi, once found
  double lo_size = static_cast<double>(first.encoded.size), hi_size = 0;
  const double exact_size = lo_size;
  Encoded best;
  for (int trial_count = 0; trial_count < kToleranceTrials; ++trial_count) {
    const std::optional<int> guess =
        ToleranceGuess(lo, lo_size, hi, hi_size, exact_size, budget, most_tolerance);
    if (!guess) break;
    Encoded encoded = std::move(trial.Packed(first, {*guess})[0]);
    if (encoded.size <= budget) {
      hi = *guess;
      hi_size = static_cast<double>(encoded.size);
      best = std::move(encoded);
      if (hi_size >= close) break;
      continue;
    }
    if (*guess == most_tolerance) {
      // Even the most latitude overruns: fewer colours, from the most.
      first.tolerance = most_tolerance;
      first.encoded = std::move(encoded);
      return false;
    }
    lo = *guess;
    lo_size = static_cast<double>(encoded.size);
  }
  if (hi < 0) return false;
  first.encoded = std::move(best);
  trial.Write(first, out);
  return true;
}

// Fewer colours: LZW's size grows about linearly with the bits per pixel, so each guess
// is where the line through the nearest sizes on either side meets the budget (aiming a
// little under it, as sizes wobble from one colour to the next). Until there is a size
// below the budget, the line is the one through the last two sizes over it, or a bit
// less per pixel costing a sixth of the size; every step takes a twelfth of the colours
// at least, so the search ends. Writes the one chosen to out.
bool FewerColours(Trial& trial, Outcome over, const QuantiseOptions& options, size_t budget,
                  int most, int most_tolerance, std::vector<uint8_t>& out, std::string& error) {
  auto fits = [budget](const Outcome& o) { return o.encoded.size <= budget; };
  const int fewest =
      std::min(most, std::max(kFewestColours, static_cast<int>(options.fixed_colours.size()) + 1));
  const double aim = static_cast<double>(budget) * 0.985;
  std::optional<Outcome> under;
  std::optional<std::pair<int, size_t>> before;  // the over point before `over`
  for (int closer = 0; over.colours > fewest && (!under || closer++ < kColourTrials);) {
    if (under && over.colours - under->colours <= std::max(1, under->colours / kNarrowest)) break;
    const double over_size = static_cast<double>(over.encoded.size);
    const double x_over = std::log2(over.colours);
    double bits;
    if (under) {
      double x_under = std::log2(under->colours);
      double under_size = static_cast<double>(under->encoded.size);
      double t = (static_cast<double>(budget) - under_size) / (over_size - under_size);
      bits = x_under + std::clamp(t, 0.0, 1.0) * (x_over - x_under);
    } else if (before && before->second > over.encoded.size) {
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
    if (!trial.Run(colours, most_tolerance, false, next, error)) return false;
    trial.Pack(next, most_tolerance);
    if (fits(next)) {
      under = std::move(next);
    } else {
      before = std::pair{over.colours, over.encoded.size};
      over = std::move(next);
    }
  }
  if (!under) {
    trial.Write(over, out);  // still over at the fewest colours: the smallest there is
    return true;
  }
  // The chosen one refined, where that still fits.
  if (options.dithering <= 0) {
    Outcome refined = *under;
    trial.Refine(refined);
    trial.Pack(refined, refined.tolerance);
    if (fits(refined)) under = std::move(refined);
  }
  trial.Write(*under, out);
  return true;
}

}  // namespace

bool EncodeGif(const RgbaImage& canvas, const QuantiseOptions& options, std::vector<uint8_t>& out,
               std::string& error) {
  const size_t budget = options.budget > 0 ? options.budget : SIZE_MAX;
  int most = std::clamp(options.max_colours, 2, 256);
  if (EncodeExactly(canvas, budget, most, out)) return true;
  // libimagequant's own threads: one. Its parallel loops gain nothing measurable on a
  // canvas this size, and its idle threads spin on after each: a quarter of the CPU of a
  // run, which on a BBS the other nodes want.
  omp_set_num_threads(1);
  Trial trial(canvas, options);
  if (!trial.Prepare(error)) return false;
  const bool dithered = options.dithering > 0;
  const int most_tolerance = dithered ? 0 : kMostTolerance;

  // All colours, each pixel its nearest, refined: the best there is, if it fits.
  Outcome first;
  if (!trial.Run(most, 0, true, first, error)) return false;
  // A photographic canvas all but never fits without latitude: with cores to spare its
  // exact encode is made in stripes, as only its size is wanted. Stripes only add to the
  // size: where they fit, the whole does.
  const bool exact_in_stripes = most_tolerance > 0 && trial.Photographic() && WorkerCount() > 1;
  first.tolerance = 0;
  first.encoded = std::move(trial.Packed(first, {0}, exact_in_stripes)[0]);
  if (exact_in_stripes && first.encoded.size <= budget) trial.Pack(first, 0);
  if (first.encoded.size <= budget) {
    trial.Write(first, out);
    return true;
  }
  if (most_tolerance > 0 && LeastLatitude(trial, first, budget, most_tolerance, out)) return true;
  return FewerColours(trial, std::move(first), options, budget, most, most_tolerance, out, error);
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
