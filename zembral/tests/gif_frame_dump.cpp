// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/tests/gif_frame_dump.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "zembral/gif_decoder.h"

namespace zembral::testing {
namespace {

// Reads a GIF once through giflib and once through GifDecoder, and puts both results into the same
// DumpedGif form so that plain equality decides whether they agree. The two dump functions fill a
// frame's descriptor fields first, then test its area with the shared Decodable, so both decode or
// skip the same frames. A stream that breaks off keeps what came out before the break and leaves
// `ended` false. DescribeDifference then walks two such dumps to the first mismatch. Memory is the
// read position giflib's callback advances, and it must outlive the open giflib handle.
struct Memory {
  const uint8_t* data;
  size_t size, offset = 0;
};

// Near the end of the data it hands over what is left and returns that smaller count: with 10
// bytes, offset 8 and length 6 it copies 2, and the next call returns 0. A negative length counts
// as 0.
int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* m = static_cast<Memory*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(std::max(length, 0)), m->size - m->offset);
  if (n > 0) std::memcpy(out, m->data + m->offset, n);
  m->offset += n;
  return static_cast<int>(n);
}

std::vector<uint8_t> MapBytes(const ColorMapObject* map) {
  std::vector<uint8_t> out;
  if (!map) return out;
  for (int i = 0; i < map->ColorCount; ++i)
    out.insert(out.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  return out;
}

// Takes just the first `count` entries, three bytes apiece, so whatever else `rgb` holds cannot
// show up as a difference. A count of 0 gives an empty vector, the same as a null map from giflib.
std::vector<uint8_t> MapBytes(const GifColourMap& map) {
  return std::vector<uint8_t>(map.rgb.begin(), map.rgb.begin() + map.count * 3);
}

// The product needs 64 bits: 65535 x 65535 is 4,294,836,225, too large for a 32-bit int.
bool Decodable(const DumpedFrame& f) {
  int64_t area = static_cast<int64_t>(f.width) * f.height;
  return area > 0 && area <= kDumpPixelLimit;
}

// Reads giflib's records; false where the file breaks off.
bool GiflibFrames(GifFileType* gif, DumpedGif& out) {
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return true;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
      // The block giflib returns starts with its length byte, so the four bytes of the control
      // block begin at `block + 1`.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(4, block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) return false;
    DumpedFrame& f = out.frames.emplace_back();
    f.left = gif->Image.Left;
    f.top = gif->Image.Top;
    f.width = gif->Image.Width;
    f.height = gif->Image.Height;
    f.interlaced = gif->Image.Interlace;
    f.local_map = MapBytes(gif->Image.ColorMap);
    f.transparent = transparent;
    // A control block applies to the next image alone; without this reset a later frame would
    // inherit its transparent index.
    transparent = -1;
    if (!Decodable(f)) {
      // Set before the data is skipped, so the mark stays even if the file breaks off inside that
      // data.
      f.lines = -1;
      int code_size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
      while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
      continue;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(f.width));
    for (; f.lines < f.height; ++f.lines) {
      // An error here leaves `lines` at the count of whole lines and drops the partial one, which
      // keeps `pixels` at lines * width.
      if (DGifGetLine(gif, line.data(), f.width) == GIF_ERROR) return false;
      f.pixels.insert(f.pixels.end(), line.begin(), line.end());
    }
  }
}

// Appends to the frame it refers to, whose width must be set before decoding starts.
class Collect : public GifLineSink {
 public:
  explicit Collect(DumpedFrame& frame) : frame_(frame) {}
  void Line(const uint8_t* pixels) override {
    frame_.pixels.insert(frame_.pixels.end(), pixels, pixels + frame_.width);
  }

 private:
  DumpedFrame& frame_;
};

}  // namespace

DumpedGif DumpWithGiflib(const uint8_t* data, size_t size) {
  DumpedGif out;
  Memory memory{data, size};
  int error = 0;
  GifFileType* gif = DGifOpen(&memory, ReadMemory, &error);
  if (!gif) return out;
  out.opened = true;
  out.screen_width = gif->SWidth;
  out.screen_height = gif->SHeight;
  out.global_map = MapBytes(gif->SColorMap);
  out.ended = GiflibFrames(gif, out);
  DGifCloseFile(gif, &error);
  return out;
}

DumpedGif DumpWithOurs(const uint8_t* data, size_t size) {
  DumpedGif out;
  GifDecoder decoder(data, size);
  if (!decoder.Opened()) return out;
  out.opened = true;
  out.screen_width = decoder.ScreenWidth();
  out.screen_height = decoder.ScreenHeight();
  out.global_map = MapBytes(decoder.GlobalMap());
  for (;;) {
    GifFrame frame;
    GifDecoder::Record record = decoder.NextFrame(frame);
    if (record != GifDecoder::Record::kFrame) {
      out.ended = record == GifDecoder::Record::kEnd;
      return out;
    }
    DumpedFrame& f = out.frames.emplace_back();
    f.left = frame.left;
    f.top = frame.top;
    f.width = frame.width;
    f.height = frame.height;
    f.interlaced = frame.interlaced;
    f.local_map = MapBytes(frame.local);
    f.transparent = frame.transparent;
    if (!Decodable(f)) {
      f.lines = -1;
      if (!decoder.SkipFrameData()) return out;
      continue;
    }
    Collect collect(f);
    f.lines = decoder.DecodeLines(f.height, collect);
    // Too few lines means the stream broke off, so the dump ends with this frame and `ended` still
    // false, as GiflibFrames does on a failed line.
    if (f.lines < f.height) return out;
  }
}

void DescribeDifference(const DumpedGif& ours, const DumpedGif& giflib, std::ostream& out) {
  if (ours.opened != giflib.opened) {
    out << "opened: ours " << ours.opened << ", giflib " << giflib.opened;
    return;
  }
  if (ours.screen_width != giflib.screen_width || ours.screen_height != giflib.screen_height ||
      ours.global_map != giflib.global_map) {
    out << "screen or global map differ";
    return;
  }
  // Just the frames both dumps have can be compared; a surplus on one side is reported by the last
  // statement.
  const size_t n = std::min(ours.frames.size(), giflib.frames.size());
  for (size_t i = 0; i < n; ++i) {
    const DumpedFrame &a = ours.frames[i], &b = giflib.frames[i];
    if (a == b) continue;
    out << "frame " << i << " (" << b.width << "x" << b.height << "): ";
    if (a.lines != b.lines) out << "lines ours " << a.lines << ", giflib " << b.lines << "; ";
    const size_t m = std::min(a.pixels.size(), b.pixels.size());
    for (size_t p = 0; p < m; ++p) {
      if (a.pixels[p] != b.pixels[p]) {
        // Turns the offset into column and row: with width 40, pixel 87 prints as 7,2. The lower
        // limit of 1 keeps the division defined for a zero width.
        out << "first pixel differing at " << p % std::max(b.width, 1) << ","
            << p / std::max(b.width, 1) << ": ours " << int(a.pixels[p]) << ", giflib "
            << int(b.pixels[p]) << "; ";
        break;
      }
    }
    if (a.transparent != b.transparent || a.local_map != b.local_map || a.left != b.left ||
        a.top != b.top || a.interlaced != b.interlaced)
      out << "descriptor, map or transparency differ";
    return;
  }
  // Reached when the shared frames are all equal, so what remains is the frame count or the way
  // the stream ended.
  out << "frames ours " << ours.frames.size() << ", giflib " << giflib.frames.size()
      << "; ended ours " << ours.ended << ", giflib " << giflib.ended;
}

}  // namespace zembral::testing
