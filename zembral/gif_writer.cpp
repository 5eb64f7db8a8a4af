// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_writer.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "zembral/fan_out.h"

namespace zembral {
namespace {

int AppendBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};

bool Encode(const std::vector<uint8_t>& indices, const liq_palette& palette, int width, int height,
            std::vector<uint8_t>& out, std::string& error) {
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.count)) ++bits;
  std::vector<GifColorType> colours(1 << bits);
  for (unsigned i = 0; i < palette.count; ++i) {
    colours[i] = {palette.entries[i].r, palette.entries[i].g, palette.entries[i].b};
  }
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  if (!map) {
    error = "out of memory";
    return false;
  }
  out.clear();
  int code = 0;
  GifFileType* gif = EGifOpen(&out, AppendBytes, &code);
  bool ok = gif && EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < height; ++y) {
    auto* row = const_cast<GifPixelType*>(&indices[static_cast<size_t>(y) * width]);
    ok = EGifPutLine(gif, row, width) == GIF_OK;
  }
  if (!ok && gif) code = gif->Error;
  if (gif && EGifCloseFile(gif, &code) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) error = std::string("GIF encoding failed: ") + GifErrorString(code);
  return ok;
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

// Each pixel to its nearest palette colour (squared RGB distance, the measure PSNR uses),
// then each palette colour to the mean of its pixels (a k-means step: the error can only
// fall, and flat areas get their exact colour back); the fixed colours stay. Rows are split among
// threads; each keeps a small cache, as flat areas and repeated colours are most of a canvas.
void Remap(const RgbaImage& canvas, const std::vector<Rgb>& fixed, liq_palette& palette,
           std::vector<uint8_t>& indices) {
  // Entries sorted by green: the search walks outwards from the pixel's green and stops on
  // each side once the green difference alone exceeds the best distance. Exact, and it
  // looks at a handful of entries instead of all of them.
  const int count = static_cast<int>(palette.count);
  struct Entry {
    int r, g, b, index;
  };
  std::vector<Entry> sorted;
  for (int k = 0; k < count; ++k) {
    sorted.push_back({palette.entries[k].r, palette.entries[k].g, palette.entries[k].b, k});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.g < b.g; });
  std::array<int, 257> first_at_least{};  // first sorted entry with green >= g
  for (int g = 0, k = 0; g <= 256; ++g) {
    while (k < count && sorted[k].g < g) ++k;
    first_at_least[g] = k;
  }
  auto nearest = [&](const uint8_t* p) {
    int best = INT32_MAX, best_index = 0;
    auto consider = [&](const Entry& e) {
      int dr = p[0] - e.r, dg = p[1] - e.g, db = p[2] - e.b;
      int d = dr * dr + dg * dg + db * db;
      if (d < best) {
        best = d;
        best_index = e.index;
      }
    };
    int up = first_at_least[p[1]], down = up - 1;
    while (up < count || down >= 0) {
      if (up < count) {
        int dg = sorted[up].g - p[1];
        if (dg * dg >= best) {
          up = count;
        } else {
          consider(sorted[up++]);
        }
      }
      if (down >= 0) {
        int dg = p[1] - sorted[down].g;
        if (dg * dg >= best) {
          down = -1;
        } else {
          consider(sorted[down--]);
        }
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

}  // namespace

bool EncodeGif(const RgbaImage& canvas, const QuantiseOptions& options, std::vector<uint8_t>& out,
               std::string& error) {
  std::vector<uint8_t> indices(static_cast<size_t>(canvas.width) * canvas.height);
  liq_palette palette{};
  if (ExactPalette(canvas, std::clamp(options.max_colours, 2, 256), palette, indices)) {
    return Encode(indices, palette, canvas.width, canvas.height, out, error);
  }
  // libimagequant parallelises with OpenMP; a few threads are plenty for one canvas, and on
  // a BBS other nodes want the rest of the machine.
  omp_set_num_threads(std::min(4, omp_get_num_procs()));
  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), options.max_colours) != LIQ_OK ||
      liq_set_speed(attr.get(), options.speed) != LIQ_OK ||
      liq_set_quality(attr.get(), 0, options.quality) != LIQ_OK) {
    error = "colour quantiser set-up failed";
    return false;
  }
  // The palette from a sample: a ninth of the pixels finds the same colours in a ninth of
  // the time; every pixel is then mapped to it.
  const int step = std::max(options.sample_step, 1);
  const int sample_width = (canvas.width + step - 1) / step;
  const int sample_height = (canvas.height + step - 1) / step;
  std::vector<uint8_t> sample(static_cast<size_t>(sample_width) * sample_height * 4);
  for (int y = 0; y < sample_height; ++y) {
    for (int x = 0; x < sample_width; ++x) {
      std::memcpy(&sample[(static_cast<size_t>(y) * sample_width + x) * 4],
                  canvas.At(x * step, y * step), 4);
    }
  }
  std::unique_ptr<liq_image, LiqDeleter> sample_image(
      liq_image_create_rgba(attr.get(), sample.data(), sample_width, sample_height, 0));
  std::unique_ptr<liq_histogram, LiqDeleter> histogram(liq_histogram_create(attr.get()));
  if (!sample_image || !histogram ||
      liq_histogram_add_image(histogram.get(), attr.get(), sample_image.get()) != LIQ_OK) {
    error = "colour histogram failed";
    return false;
  }
  for (const Rgb& c : options.fixed_colours) {
    if (liq_histogram_add_fixed_color(histogram.get(), liq_color{c.r, c.g, c.b, 255}, 0) !=
        LIQ_OK) {
      error = "colour histogram failed";
      return false;
    }
  }
  liq_result* raw = nullptr;
  if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK) {
    error = "colour quantisation failed";
    return false;
  }
  std::unique_ptr<liq_result, LiqDeleter> result(raw);
  if (options.dithering > 0) {
    // Error diffusion is sequential by nature: libimagequant's own remapping.
    liq_set_dithering_level(result.get(), options.dithering);
    std::unique_ptr<liq_image, LiqDeleter> image(
        liq_image_create_rgba(attr.get(), canvas.pixels.data(), canvas.width, canvas.height, 0));
    if (!image || liq_write_remapped_image(result.get(), image.get(), indices.data(),
                                           indices.size()) != LIQ_OK) {
      error = "colour remapping failed";
      return false;
    }
    return Encode(indices, *liq_get_palette(result.get()), canvas.width, canvas.height, out, error);
  }
  palette = *liq_get_palette(result.get());
  Remap(canvas, options.fixed_colours, palette, indices);
  return Encode(indices, palette, canvas.width, canvas.height, out, error);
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
