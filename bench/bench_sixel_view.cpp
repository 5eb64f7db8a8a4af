// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's on-screen view: encoding the sheet as sixel for the caller's screen.
//
// Ours (the sheet's own palette, nearest-neighbour scaling, libsixel encoding the indices
// as they are) against libsixel's own road for any picture (RGB, bilinear scaling, a new
// 256-colour palette with error diffusion, as img2sixel does), for the boxes the door fits
// in windows of 80x25, 132x50 and 60x20 cells of 8x16 pixels and xterm's 80x25 with its
// fixed font (6x13). Sizes are compared with the GIF itself, which a transfer would send
// instead, and the time at 38,400 bps with the GIF's by Zmodem.
//
//   bench_sixel_view [SHEET.GIF]   (default: a 640x480 sheet of 256 colours made here)
#include <gif_lib.h>
#include <sixel.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "app/screen_view.h"
#include "app/sixel_sheet.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

int Append(GifFileType* gif, const GifByteType* data, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), count);
  return count;
}

// A plasma of 256 colours with hard-edged cells, like a sheet of pictures with their names.
std::string MakeSheet() {
  const int width = 640, height = 480;
  std::string bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, Append, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>((i * 7) & 255),
                  static_cast<GifByteType>(255 - i)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool gap = x % 213 < 8 || y % 160 < 8;
      const double v = std::sin(x / 17.0) + std::sin(y / 23.0) + std::sin((x + y) / 31.0);
      row[x] = gap ? 0 : static_cast<GifPixelType>((v + 3) / 6 * 255);
    }
    EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

// libsixel's road: decode to RGB, scale bilinearly, quantise anew with diffusion.
std::string LibsixelRoad(const std::string& gif_bytes, int box_width, int box_height) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&gif_bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(
      &reader,
      [](GifFileType* g, GifByteType* out, int n) {
        auto* r = static_cast<Reader*>(g->UserData);
        const int take = std::min<int>(n, static_cast<int>(r->bytes->size() - r->at));
        std::copy_n(r->bytes->data() + r->at, take, out);
        r->at += take;
        return take;
      },
      &error);
  DGifSlurp(gif);
  const int w = gif->SWidth, h = gif->SHeight;
  const ColorMapObject* map = gif->SColorMap;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int i = 0; i < w * h; ++i) {
    const GifColorType c = map->Colors[gif->SavedImages[0].RasterBits[i]];
    rgb[i * 3] = c.Red, rgb[i * 3 + 1] = c.Green, rgb[i * 3 + 2] = c.Blue;
  }
  DGifCloseFile(gif, &error);
  int sw = box_width, sh = h * box_width / w;
  if (sh > box_height) sh = box_height, sw = w * box_height / h;
  std::vector<unsigned char> scaled(static_cast<std::size_t>(sw) * sh * 3);
  sixel_helper_scale_image(scaled.data(), rgb.data(), w, h, SIXEL_PIXELFORMAT_RGB888, sw, sh,
                           SIXEL_RES_BILINEAR, nullptr);
  sixel_dither_t* dither = nullptr;
  sixel_dither_new(&dither, 256, nullptr);
  sixel_dither_initialize(dither, scaled.data(), sw, sh, SIXEL_PIXELFORMAT_RGB888, SIXEL_LARGE_AUTO,
                          SIXEL_REP_AUTO, SIXEL_QUALITY_AUTO);
  std::string out;
  sixel_output_t* output = nullptr;
  sixel_output_new(
      &output,
      [](char* data, int size, void* priv) {
        static_cast<std::string*>(priv)->append(data, size);
        return size;
      },
      &out, nullptr);
  sixel_encode(scaled.data(), sw, sh, 8, dither, output);
  sixel_output_unref(output);
  sixel_dither_unref(dither);
  return out;
}

template <typename F>
double BestMs(F&& f) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string gif;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    gif.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    gif = MakeSheet();
  }
  std::printf("sheet: %zu bytes of GIF\n", gif.size());
  // A line of 38,400 bps carries some 3,840 bytes a second; Zmodem's framing costs a little.
  constexpr double kLineBytesPerSecond = 3840.0;
  std::printf("the GIF by Zmodem at 38400 bps: about %.0f s\n",
              gif.size() * 1.03 / kLineBytesPerSecond);
  std::printf("%-16s %-9s %9s %10s %7s %8s %11s\n", "window", "road", "picture", "bytes", "x GIF",
              "ms", "s at 38400");
  const struct {
    const char* name;
    int columns, rows, cell_width, cell_height;
  } kWindows[] = {{"80x25", 80, 25, 0, 0},
                  {"132x50", 132, 50, 0, 0},
                  {"60x20", 60, 20, 0, 0},
                  {"xterm 80x25", 80, 25, 6, 13}};
  for (const auto& window : kWindows) {
    const app::ViewBox box =
        app::FitViewBox(window.columns, window.rows, window.cell_width, window.cell_height, 0, 0);
    app::SixelSheet ours;
    std::string theirs;
    const double ours_ms = BestMs([&] { app::EncodeSixelSheet(gif, box.width, box.height, ours); });
    const double theirs_ms = BestMs([&] { theirs = LibsixelRoad(gif, ours.width, ours.height); });
    const std::string picture = std::to_string(ours.width) + "x" + std::to_string(ours.height);
    for (auto [road, bytes, ms] : {std::tuple{"ours", ours.data.size(), ours_ms},
                                   std::tuple{"libsixel", theirs.size(), theirs_ms}}) {
      std::printf("%-16s %-9s %9s %10zu %7.2f %8.2f %11.1f\n", window.name, road, picture.c_str(),
                  bytes, double(bytes) / gif.size(), ms, bytes / kLineBytesPerSecond);
    }
    std::printf("%-16s ratio ours/libsixel: size %.2f, time %.2f\n", window.name,
                double(ours.data.size()) / theirs.size(), ours_ms / theirs_ms);
  }
}
