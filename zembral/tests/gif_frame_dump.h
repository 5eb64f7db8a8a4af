// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every frame of a GIF as a decoder sees it, by our decoder and by giflib, so that the two can
// be compared: the tests and the fuzz target hold giflib as the reference.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace zembral::testing {

struct DumpedFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<uint8_t> local_map;  // r, g, b of each entry; empty without one
  int transparent = -1;
  int lines = 0;                // lines that came out whole; -1: not decoded (no area, or huge)
  std::vector<uint8_t> pixels;  // lines * width
  bool operator==(const DumpedFrame&) const = default;
};

struct DumpedGif {
  bool opened = false;
  int screen_width = 0, screen_height = 0;
  std::vector<uint8_t> global_map;
  std::vector<DumpedFrame> frames;
  bool ended = false;  // reached the trailer; false: broken off (in a frame or between them)
  bool operator==(const DumpedGif&) const = default;
};

// Frames larger than this are skipped undecoded by both, so a decompression bomb costs nothing.
inline constexpr int64_t kDumpPixelLimit = 40'000'000;

DumpedGif DumpWithGiflib(const uint8_t* data, size_t size);
DumpedGif DumpWithOurs(const uint8_t* data, size_t size);

// Where two dumps first differ, in words, for a failure message.
void DescribeDifference(const DumpedGif& ours, const DumpedGif& giflib, std::ostream& out);

}  // namespace zembral::testing
