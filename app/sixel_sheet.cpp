// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sixel_sheet.h"

#include <gif_lib.h>
#include <sixel.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace app {

namespace {

// Larger canvases than this are no preview sheet.
constexpr int kMaxCanvas = 8192;

// The GIF's bytes and how far giflib has read them. position never passes bytes.size(), so the
// subtraction in ReadGif cannot wrap.
struct MemoryReader {
  std::string_view bytes;
  std::size_t position = 0;
};

// giflib's read callback. Near the end it hands over what is left: with 10 bytes remaining and 16
// asked for it returns 10, and the short count tells giflib that the data ran out.
int ReadGif(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count),
                                              reader->bytes.size() - reader->position);
  std::memcpy(out, reader->bytes.data() + reader->position, n);
  reader->position += n;
  return static_cast<int>(n);
}

// Closing also frees the decoded frames and colour maps, so DecodeFirstFrame copies what it needs
// into the picture before gif goes out of scope.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// The first frame on its canvas, as colour indices, and the colours.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  // One palette index per pixel, row by row; DecodeFirstFrame lets in no index beyond the palette.
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // r, g, b per colour
};

bool DecodeFirstFrame(std::string_view bytes, IndexedPicture& picture) {
  MemoryReader reader{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadGif, &error));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return false;
  const SavedImage& frame = gif->SavedImages[0];
  const GifImageDesc& desc = frame.ImageDesc;
  // A frame's own colour map goes before the one shared by the whole GIF.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || map->ColorCount < 1) return false;
  int width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
  int height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
  // Checked before the canvas is allocated, which bounds it at 8192 x 8192 one-byte pixels.
  if (width < 1 || height < 1 || width > kMaxCanvas || height > kMaxCanvas) return false;

  GraphicsControlBlock control{};
  // Stays in force when the frame has no graphics control block; as -1 it equals no pixel index,
  // so every pixel then counts as opaque.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif.get(), 0, &control);
  const int background = gif->SBackGroundColor < map->ColorCount ? gif->SBackGroundColor : 0;
  picture.width = width;
  picture.height = height;
  // Pixels the frame does not cover, or leaves transparent, keep this background colour.
  picture.pixels.assign(static_cast<std::size_t>(width) * height, static_cast<uint8_t>(background));
  // The frame may lie partly off the canvas and is clipped: at Left 5, ten pixels wide on a canvas
  // of 12, it fills columns 5 to 11 and loses its last three.
  for (int y = 0; y < desc.Height; ++y) {
    const int row = desc.Top + y;
    if (row < 0 || row >= height) continue;
    for (int x = 0; x < desc.Width; ++x) {
      const int column = desc.Left + x;
      const int index = frame.RasterBits[static_cast<std::size_t>(y) * desc.Width + x];
      if (column < 0 || column >= width || index == control.TransparentColor ||
          index >= map->ColorCount)
        continue;
      picture.pixels[static_cast<std::size_t>(row) * width + column] = static_cast<uint8_t>(index);
    }
  }
  picture.palette.clear();
  for (int i = 0; i < map->ColorCount; ++i) {
    picture.palette.push_back(map->Colors[i].Red);
    picture.palette.push_back(map->Colors[i].Green);
    picture.palette.push_back(map->Colors[i].Blue);
  }
  return true;
}

// Nearest-neighbour scaling keeps every pixel one of the sheet's own colours, so the
// encoder needs no new palette.
std::vector<uint8_t> Scale(const IndexedPicture& picture, int width, int height) {
  std::vector<uint8_t> scaled(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Rounding down keeps the source row inside the picture: from 300 rows to 100, row 99 reads
    // row 297.
    const int from_y = static_cast<int>(static_cast<int64_t>(y) * picture.height / height);
    for (int x = 0; x < width; ++x) {
      const int from_x = static_cast<int>(static_cast<int64_t>(x) * picture.width / width);
      scaled[static_cast<std::size_t>(y) * width + x] =
          picture.pixels[static_cast<std::size_t>(from_y) * picture.width + from_x];
    }
  }
  return scaled;
}

// libsixel's write callback: priv is the string given to sixel_output_new, and the pieces are
// appended in the order they come.
int Collect(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return size;
}

}  // namespace

bool EncodeSixelSheet(std::string_view gif, int max_width, int max_height, SixelSheet& sheet) {
  IndexedPicture picture;
  if (max_width < 1 || max_height < 1 || !DecodeFirstFrame(gif, picture)) return false;
  // The largest size that fits, the sheet's shape kept; never enlarged, which would only cost
  // the caller time for pixels that say nothing new.
  max_width = std::min(max_width, picture.width);
  max_height = std::min(max_height, picture.height);
  int width = max_width;
  // Full width is tried first, then full height if that is too tall. A 640x480 sheet in a 320x200
  // box would be 320x240, so it becomes 266x200.
  int height = static_cast<int>(static_cast<int64_t>(picture.height) * max_width / picture.width);
  if (height > max_height) {
    height = max_height;
    width = static_cast<int>(static_cast<int64_t>(picture.width) * max_height / picture.height);
  }
  // A very flat or narrow sheet can round down to 0: 4000x1 at a width of 800 gives height 0,
  // raised to 1 here.
  width = std::max(width, 1);
  height = std::max(height, 1);
  std::vector<uint8_t> pixels = Scale(picture, width, height);

  const int colours = static_cast<int>(picture.palette.size() / 3);
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_dither_new(&dither, colours, nullptr))) return false;
  sixel_dither_set_palette(dither, picture.palette.data());
  // The pixels are already one-byte indices into the palette set above.
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
  std::string data;
  sixel_output_t* output = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, Collect, &data, nullptr))) {
    sixel_dither_unref(dither);
    return false;
  }
  sixel_output_set_8bit_availability(output, 0);  // ESC P, not the C1 byte: any line
  // The status is tested only after both libsixel objects are released, so a failed encode leaks
  // neither.
  const SIXELSTATUS status = sixel_encode(pixels.data(), width, height, 8, dither, output);
  sixel_output_unref(output);
  sixel_dither_unref(dither);
  if (SIXEL_FAILED(status)) return false;
  // Written only once nothing can fail any more, which keeps the caller's sheet intact on every
  // false return.
  sheet.data = std::move(data);
  sheet.width = width;
  sheet.height = height;
  return true;
}

}  // namespace app
