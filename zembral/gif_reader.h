// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the first frame of a GIF row by row, without ever holding the whole raster: rows go
// to a RowSink (a scaler or a plain image), so memory stays bounded by what the sink keeps.
// The picture's size and the first frame's descriptor are checked against a pixel budget
// before any raster data is decoded, so a decompression bomb is refused at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

#include "zembral/gif_decoder.h"
#include "zembral/rgba_image.h"

namespace zembral {

// 256 RGBA entries: every index of a frame has a colour, alpha 0 or 255.
using Palette = std::array<uint8_t, 256 * 4>;

// Receives decoded pixels in picture coordinates, in any row order (interlaced frames
// arrive pass by pass). Pixels never delivered are transparent. Pixels come as colour
// indices: converting them is the sink's business, done once per palette rather than once
// per pixel.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // n pixels of row y starting at column x0; the span lies inside the picture.
  virtual void AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) = 0;
};

// Largest picture (and first frame) we decode, in pixels: far above any picture a BBS holds,
// far below what would take seconds to decode.
inline constexpr int64_t kPixelBudget = 40'000'000;

enum class GifStatus {
  kOk,          // the whole first frame was decoded
  kTruncated,   // the frame ended early; the rows decoded so far were delivered
  kUnreadable,  // not a GIF, no image in it, or broken before any pixel
  kTooLarge,    // the picture or its frame exceeds the pixel budget
};

class GifReader {
 public:
  // Reads from in (which must outlive the reader) up to the first frame's descriptor.
  explicit GifReader(std::istream& in);
  // Reads from memory (which must outlive the reader).
  GifReader(const uint8_t* data, size_t size);
  ~GifReader();
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;

  // kOk when a first frame was found and fits the budget; then Width()/Height() hold.
  GifStatus Status() const { return status_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Decodes the first frame into sink (once). Answers kOk, kTruncated or kUnreadable (when
  // not one row came out).
  GifStatus Decode(RowSink& sink);

  // Decodes the first frame at its own size over image (Width() x Height()): transparent
  // and uncovered pixels keep what image held.
  GifStatus DecodeOnto(RgbaImage& image);

  // Reads a whole first frame at its own size, composed over fill where transparent.
  static GifStatus ReadImage(std::istream& in, Rgb fill, RgbaImage& out);

 private:
  void Open();

  GifDecoder decoder_;
  GifFrame frame_;
  GifStatus status_ = GifStatus::kUnreadable;
  int width_ = 0;
  int height_ = 0;
  bool decoded_ = false;
};

}  // namespace zembral
