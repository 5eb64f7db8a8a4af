// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zembral {

// Feeds GIF bytes from a stream or from memory to giflib and passes the first frame's rows on to a
// RowSink. Both constructors fill a Source and call Open, which reads up to the first image
// descriptor and settles status_, the size and the transparent index. Decode relies on that state:
// it builds one palette, pulls lines from giflib, clips them to the picture and hands them over.
// DecodeOnto and ReadImage are built on it, with ImageSink painting the rows into an image.
struct GifReader::Source {
  std::istream* stream = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Stays at or below size, so the subtraction in Read cannot wrap.
  size_t offset = 0;

  // A count below length, down to 0 at the end, is how giflib learns that the input ran out.
  int Read(GifByteType* out, int length) {
    if (length <= 0) return 0;
    if (stream) {
      stream->read(reinterpret_cast<char*>(out), length);
      return static_cast<int>(stream->gcount());
    }
    size_t n = std::min(static_cast<size_t>(length), size - offset);
    if (n == 0) return 0;
    std::memcpy(out, data + offset, n);
    offset += n;
    return static_cast<int>(n);
  }
};

namespace {

// Skips one extension's sub-blocks; keeps the transparent index of a graphic control block.
bool ReadExtension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  // block[0] is the sub-block's length and its data starts at block + 1, so four bytes must be
  // there before they are parsed.
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    GraphicsControlBlock gcb;
    // A control block without transparency yields -1 here, which clears an index kept from an
    // earlier one.
    if (DGifExtensionToGCB(4, block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  }
  // The sub-blocks must be read up to the null that ends them, or the next record type would be
  // read from the middle of this extension.
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

}  // namespace

int GifReader::ReadSource(GifFileType* gif, GifByteType* out, int length) {
  return static_cast<Source*>(gif->UserData)->Read(out, length);
}

GifReader::GifReader(std::istream& in) : source_(std::make_unique<Source>()) {
  source_->stream = &in;
  Open();
}

GifReader::GifReader(const uint8_t* data, size_t size) : source_(std::make_unique<Source>()) {
  source_->data = data;
  source_->size = size;
  Open();
}

// The members are destroyed after this body, so source_ still exists while giflib closes.
GifReader::~GifReader() {
  if (gif_) {
    int error = 0;
    DGifCloseFile(gif_, &error);
  }
}

// An early return leaves status_ at kUnreadable, its initial value, unless the budget check sets
// kTooLarge; Decode then refuses to run.
void GifReader::Open() {
  int error = 0;
  gif_ = DGifOpen(source_.get(), ReadSource, &error);
  if (!gif_) return;
  // Up to the first image descriptor: extensions before it may carry its transparency.
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif_, transparent_)) return;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      break;
    } else {
      return;  // the trailer before any image, or an unknown record
    }
  }
  // Check the descriptor's numbers first: DGifGetImageDesc already sets up decoding.
  if (DGifGetImageDesc(gif_) == GIF_ERROR) return;
  const GifImageDesc& frame = gif_->Image;
  // Widened before multiplying: 65535 x 65535 does not fit in a 32-bit int.
  int64_t frame_pixels = static_cast<int64_t>(frame.Width) * frame.Height;
  // A zero screen (seen in the wild) takes the frame's extent.
  width_ = gif_->SWidth > 0 ? gif_->SWidth : frame.Left + frame.Width;
  height_ = gif_->SHeight > 0 ? gif_->SHeight : frame.Top + frame.Height;
  if (width_ <= 0 || height_ <= 0 || frame_pixels <= 0) return;
  // The frame is checked apart from the screen because it may be the larger of the two. Exactly
  // 40,000,000 pixels, such as 8000 x 5000, still pass.
  if (static_cast<int64_t>(width_) * height_ > kPixelBudget || frame_pixels > kPixelBudget) {
    status_ = GifStatus::kTooLarge;
    return;
  }
  status_ = GifStatus::kOk;
}

GifStatus GifReader::Decode(RowSink& sink) {
  if (status_ != GifStatus::kOk || decoded_) return GifStatus::kUnreadable;
  // Set before any line is read, as giflib only moves forward through the data: a second call is
  // refused even after a failed first one.
  decoded_ = true;
  const GifImageDesc& frame = gif_->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;

  // Every index has a colour: outside the map it is black, without any map a grey ramp.
  Palette palette{};
  for (int i = 0; i < 256; ++i) {
    uint8_t* p = &palette[i * 4];
    if (map && map->Colors && i < map->ColorCount) {
      p[0] = map->Colors[i].Red;
      p[1] = map->Colors[i].Green;
      p[2] = map->Colors[i].Blue;
    } else if (!map) {
      p[0] = p[1] = p[2] = static_cast<uint8_t>(i);
    }
    // With transparent_ at -1 no index matches and every entry is opaque.
    p[3] = i == transparent_ ? 0 : 255;
  }

  // The part of each frame row that lies on the picture; the rest is clipped.
  const int x0 = std::min(frame.Left, width_);
  const int x1 = std::min(frame.Left + frame.Width, width_);
  // Holds the frame's full width even where part is clipped, since giflib decodes whole lines into
  // it.
  std::vector<GifPixelType> line(frame.Width);

  auto deliver = [&](int frame_row) {
    int y = frame.Top + frame_row;
    // With a picture 640 wide, a frame at Left 600 and 100 wide delivers 40 pixels. At Left 700
    // both x0 and x1 are 640, and returning here avoids the index -60 below.
    if (y >= height_ || x1 <= x0) return;
    sink.AddRow(y, x0, x1 - x0, &line[x0 - frame.Left], palette);
  };

  int rows_read = 0;
  bool complete = true;
  if (frame.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    // Eight rows arrive as 0, 4, 2, 6, 1, 3, 5, 7. Rows below the picture are decoded too, because
    // visible rows of later passes follow them in the data.
    for (int pass = 0; pass < 4 && complete; ++pass) {
      for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
        if (DGifGetLine(gif_, line.data(), frame.Width) == GIF_ERROR) {
          complete = false;
          break;
        }
        deliver(row);
        ++rows_read;
      }
    }
  } else {
    // Rows below the picture need not be decoded at all.
    int visible = std::clamp(height_ - frame.Top, 0, static_cast<int>(frame.Height));
    for (int row = 0; row < visible; ++row) {
      if (DGifGetLine(gif_, line.data(), frame.Width) == GIF_ERROR) {
        complete = false;
        break;
      }
      deliver(row);
      ++rows_read;
    }
  }
  if (complete) return GifStatus::kOk;
  return rows_read > 0 ? GifStatus::kTruncated : GifStatus::kUnreadable;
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
