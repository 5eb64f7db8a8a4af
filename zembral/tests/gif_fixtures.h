// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test pictures made with giflib's encoder, and small file helpers for the tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zembral/rgba_image.h"

namespace zembral::testing {

struct FixtureFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  std::vector<uint8_t> indices;  // width * height, rows top to bottom
  std::vector<Rgb> local_map;    // empty: the global map
  int transparent = -1;
};

struct FixtureGif {
  int width = 0, height = 0;
  std::vector<Rgb> global_map;
  std::vector<FixtureFrame> frames;
};

std::vector<uint8_t> MakeGif(const FixtureGif& spec);

// A one-frame picture of one colour; other pixels of the map are unused.
std::vector<uint8_t> SolidGif(int width, int height, Rgb colour);

// A one-frame picture of four greens in a pattern LZW cannot shorten much, so that its data
// spans many blocks (a cut through it leaves the rows above the cut readable).
std::vector<uint8_t> NoiseGif(int width, int height);

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// A fresh empty directory under the system's temporary directory, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zembral::testing
