// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the arranger's benchmarks share: timing, giflib's first-frame decode (the yardstick
// for our own run) and running the peers' command-line tools.
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double BestMs(int runs, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// The peer: giflib reading each picture's first frame, row by row, as any viewer would.
inline void DecodeFirstFrames(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) continue;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code;
        GifByteType* block;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
        while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
        }
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        std::vector<GifPixelType> raster(static_cast<size_t>(gif->Image.Width) * gif->Image.Height);
        for (int y = 0; y < gif->Image.Height; ++y) {
          if (DGifGetLine(gif, &raster[static_cast<size_t>(y) * gif->Image.Width],
                          gif->Image.Width) == GIF_ERROR)
            break;
        }
        break;
      } else {
        break;
      }
    }
    DGifCloseFile(gif, &error);
  }
}

inline bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// ImageMagick as Debian installs it (a convert earlier on PATH may be some other program).
inline const std::string kConvert = "/usr/bin/convert";

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// ImageMagick's raw RGB of any picture file.
inline std::vector<uint8_t> MagickRgb(const fs::path& picture, const fs::path& scratch) {
  Run(kConvert + " " + Quote(picture.string()) + " -depth 8 rgb:" + Quote(scratch.string()));
  return ReadFile(scratch);
}

}  // namespace bench
