// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_reader.h"

#include <algorithm>
#include <cstring>

namespace zembral {

GifReader::GifReader(std::istream& in) : decoder_(in) {
  Open();
}

GifReader::GifReader(const uint8_t* data, size_t size) : decoder_(data, size) {
  Open();
}

GifReader::~GifReader() = default;

void GifReader::Open() {
  // Up to the first image descriptor: extensions before it may carry its transparency; the
  // trailer before any image, or an unknown record, leaves nothing to show.
  if (decoder_.NextFrame(frame_) != GifDecoder::Record::kFrame) return;
  int64_t frame_pixels = static_cast<int64_t>(frame_.width) * frame_.height;
  // A zero screen (seen in the wild) takes the frame's extent.
  width_ = decoder_.ScreenWidth() > 0 ? decoder_.ScreenWidth() : frame_.left + frame_.width;
  height_ = decoder_.ScreenHeight() > 0 ? decoder_.ScreenHeight() : frame_.top + frame_.height;
  if (width_ <= 0 || height_ <= 0 || frame_pixels <= 0) return;
  if (static_cast<int64_t>(width_) * height_ > kPixelBudget || frame_pixels > kPixelBudget) {
    status_ = GifStatus::kTooLarge;
    return;
  }
  status_ = GifStatus::kOk;
}

namespace {

// Lines in stored order to rows of the picture, clipped to it.
class RowsOfLines : public GifLineSink {
 public:
  RowsOfLines(const GifFrame& frame, int width, int height, const Palette& palette, RowSink& sink)
      : frame_(frame),
        height_(height),
        x0_(std::min(frame.left, width)),
        x1_(std::min(frame.left + frame.width, width)),
        palette_(palette),
        sink_(sink) {}

  void Line(const uint8_t* pixels) override {
    const int y = frame_.top + row_;
    if (y < height_ && x0_ < x1_)
      sink_.AddRow(y, x0_, x1_ - x0_, pixels + (x0_ - frame_.left), palette_);
    // Interlaced frames store every eighth row from 0, then from 4, every fourth from 2 and
    // every second from 1.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    if (!frame_.interlaced) {
      ++row_;
      return;
    }
    row_ += kStep[pass_];
    while (row_ >= frame_.height && pass_ < 3) row_ = kStart[++pass_];
  }

 private:
  const GifFrame& frame_;
  const int height_, x0_, x1_;
  const Palette& palette_;
  RowSink& sink_;
  int row_ = 0, pass_ = 0;
};

}  // namespace

GifStatus GifReader::Decode(RowSink& sink) {
  if (status_ != GifStatus::kOk || decoded_) return GifStatus::kUnreadable;
  decoded_ = true;
  const GifColourMap* map = frame_.local.count           ? &frame_.local
                            : decoder_.GlobalMap().count ? &decoder_.GlobalMap()
                                                         : nullptr;
  // Every index has a colour: outside the map it is black, without any map a grey ramp.
  Palette palette{};
  for (int i = 0; i < 256; ++i) {
    uint8_t* p = &palette[i * 4];
    if (map && i < map->count) {
      std::memcpy(p, &map->rgb[i * 3], 3);
    } else if (!map) {
      p[0] = p[1] = p[2] = static_cast<uint8_t>(i);
    }
    p[3] = i == frame_.transparent ? 0 : 255;
  }
  // Rows below the picture need not be decoded at all (in an interlaced frame they are
  // spread over every pass).
  const int lines = frame_.interlaced
                        ? frame_.height
                        : std::clamp(height_ - frame_.top, 0, static_cast<int>(frame_.height));
  RowsOfLines rows(frame_, width_, height_, palette, sink);
  const int read = decoder_.DecodeLines(lines, rows);
  if (read == lines) return GifStatus::kOk;
  return read > 0 ? GifStatus::kTruncated : GifStatus::kUnreadable;
}

namespace {

class ImageSink : public RowSink {
 public:
  explicit ImageSink(RgbaImage& image) : image_(image) {}
  void AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) override {
    for (int i = 0; i < n; ++i) {
      const uint8_t* colour = &palette[indices[i] * 4];
      // Skipping transparent entries lets the image's earlier pixel show through.
      if (colour[3] != 0) std::memcpy(image_.At(x0 + i, y), colour, 4);
    }
  }

 private:
  RgbaImage& image_;
};

}  // namespace

GifStatus GifReader::DecodeOnto(RgbaImage& image) {
  // AddRow writes without a bounds test of its own, so the image must match the picture's size. A
  // mismatch is refused before Decode, whose single run stays available.
  if (image.width != width_ || image.height != height_) return GifStatus::kUnreadable;
  ImageSink sink(image);
  return Decode(sink);
}

GifStatus GifReader::ReadImage(std::istream& in, Rgb fill, RgbaImage& out) {
  GifReader reader(in);
  if (reader.Status() != GifStatus::kOk) return reader.Status();
  // out is replaced only once the header has passed; after a truncated decode it holds the rows
  // that came, over fill.
  out = RgbaImage(reader.Width(), reader.Height(), fill);
  return reader.DecodeOnto(out);
}

}  // namespace zembral
