// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the arranger's decoding path: our GIF decoder held to giflib's (every
// frame the same pixels, or both stop at the same line), then the reader, pixel budget and
// scaler. Half the inputs are read as they come; the other half are wrapped into a
// well-formed header, screen, colour map and frame descriptor made from their first bytes,
// so that the random rest reaches the LZW decoder and the clipping, interlace and
// transparency paths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "zembral/gif_reader.h"
#include "zembral/lanczos_scaler.h"
#include "zembral/rgba_image.h"
#include "zembral/tests/gif_frame_dump.h"

namespace {

void PutWord(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xff));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> Wrap(const uint8_t* data, size_t size) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  int width = 1 + data[1] % 80, height = 1 + data[2] % 80;
  int map_bits = data[3] & 7;
  PutWord(gif, data[6] & 1 ? 0 : width);  // a zero screen now and then
  PutWord(gif, height);
  gif.push_back(static_cast<uint8_t>(0x80 | map_bits));
  gif.push_back(0);
  gif.push_back(0);
  for (int i = 0; i < 3 << (map_bits + 1); ++i) gif.push_back(static_cast<uint8_t>(i * 37));
  if (data[4] & 1) {  // graphic control block with a transparent index
    gif.insert(gif.end(), {0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, data[5], 0x00});
  }
  gif.push_back(0x2c);
  PutWord(gif, data[4] % 16);  // frames may stick out of the screen
  PutWord(gif, data[5] % 16);
  PutWord(gif, width + data[6] % 8);
  PutWord(gif, height);
  uint8_t packed = data[3] & 0x40;                          // interlace
  if (data[3] & 0x08) packed |= 0x80 | (data[3] >> 4 & 3);  // a small local map
  gif.push_back(packed);
  if (packed & 0x80) {
    for (int i = 0; i < 3 << ((data[3] >> 4 & 3) + 1); ++i) gif.push_back(static_cast<uint8_t>(i));
  }
  gif.push_back(static_cast<uint8_t>(2 + data[0] % 7));  // LZW minimum code size
  for (size_t at = 7; at < size; at += 255) {
    size_t n = std::min<size_t>(255, size - at);
    gif.push_back(static_cast<uint8_t>(n));
    gif.insert(gif.end(), data + at, data + at + n);
  }
  gif.push_back(0);
  gif.push_back(0x3b);
  return gif;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> wrapped;
  if (size >= 7 && (data[0] & 1)) {
    wrapped = Wrap(data, size);
    data = wrapped.data();
    size = wrapped.size();
  }
  const zembral::testing::DumpedGif ours = zembral::testing::DumpWithOurs(data, size);
  const zembral::testing::DumpedGif giflib = zembral::testing::DumpWithGiflib(data, size);
  if (!(ours == giflib)) {
    std::ostringstream why;
    zembral::testing::DescribeDifference(ours, giflib, why);
    std::fprintf(stderr, "our decoder and giflib differ: %s\n", why.str().c_str());
    std::abort();
  }
  zembral::GifReader reader(data, size);
  if (reader.Status() != zembral::GifStatus::kOk) return 0;
  // Scaled both down and up, as cells do.
  int target_width = 1 + (reader.Width() * 3 + 1) % 97;
  int target_height = 1 + (reader.Height() * 5 + 3) % 61;
  zembral::LanczosScaler scaler(reader.Width(), reader.Height(), target_width, target_height);
  if (reader.Decode(scaler) != zembral::GifStatus::kUnreadable) {
    zembral::RgbaImage canvas(target_width + 2, target_height + 2);
    scaler.ComposeOnto(canvas, 1, 1);
  }
  return 0;
}
