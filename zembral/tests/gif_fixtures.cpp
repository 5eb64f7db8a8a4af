// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/tests/gif_fixtures.h"

#include <gif_lib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace zembral::testing {
namespace {

// GIFs are built in memory with giflib: MakeGif describes the screen and frames, and giflib hands
// the encoded bytes to this callback, which appends them to the vector passed as UserData. It
// returns the full length because giflib takes a smaller count as a failed write. SolidGif and
// NoiseGif fill in a description and leave the encoding to MakeGif; the remaining helpers move
// bytes to and from disk and own a temporary directory.
int Append(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A GIF colour map holds a power of two entries, at least 2, so three colours give a map of 4
// whose last entry stays black. No colours give no map. The caller frees the result.
ColorMapObject* MakeMap(const std::vector<Rgb>& colours) {
  if (colours.empty()) return nullptr;
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  std::vector<GifColorType> entries(size);
  for (size_t i = 0; i < colours.size(); ++i) {
    entries[i] = {colours[i].r, colours[i].g, colours[i].b};
  }
  return GifMakeMapObject(size, entries.data());
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fixture GIF: ") + what);
}

}  // namespace

std::vector<uint8_t> MakeGif(const FixtureGif& spec) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  Check(gif != nullptr, "open");
  // Extension blocks belong to GIF89a, so the version is set before the screen descriptor writes
  // the header.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(spec.global_map);
  Check(EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global) == GIF_OK, "screen");
  for (const FixtureFrame& frame : spec.frames) {
    // A negative index means no transparency. The control block applies to the image that follows
    // it, so it must be written before the descriptor.
    if (frame.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = frame.transparent;
      GifByteType block[4];
      EGifGCBToExtension(&gcb, block);
      Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK, "gce");
    }
    ColorMapObject* local = MakeMap(frame.local_map);
    Check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace,
                           local) == GIF_OK,
          "image");
    std::vector<int> order;
    // giflib writes lines in the order given and does not interlace them itself. For 10 rows the
    // four passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    if (frame.interlace) {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < frame.height; row += step[pass]) order.push_back(row);
    } else {
      for (int row = 0; row < frame.height; ++row) order.push_back(row);
    }
    for (int row : order) {
      auto* line =
          const_cast<GifPixelType*>(&frame.indices[static_cast<size_t>(row) * frame.width]);
      Check(EGifPutLine(gif, line, frame.width) == GIF_OK, "line");
    }
    // giflib keeps its own copy of a map, so this one is still ours to free.
    GifFreeMapObject(local);
  }
  Check(EGifCloseFile(gif, &error) == GIF_OK, "close");
  GifFreeMapObject(global);
  return out;
}

std::vector<uint8_t> SolidGif(int width, int height, Rgb colour) {
  FixtureGif spec{width, height, {colour, Rgb{}}, {}};
  FixtureFrame frame;
  frame.width = width;
  frame.height = height;
  frame.indices.assign(static_cast<size_t>(width) * height, 0);
  spec.frames.push_back(frame);
  return MakeGif(spec);
}

std::vector<uint8_t> NoiseGif(int width, int height) {
  FixtureGif spec{width, height, {{0, 160, 0}, {0, 190, 0}, {0, 220, 0}, {0, 250, 0}}, {}};
  FixtureFrame frame;
  frame.width = width;
  frame.height = height;
  // The seed depends on the size alone, so a given size yields the same picture on every run.
  // Noise compresses poorly, which leaves plenty of image data to cut short.
  std::mt19937 random(width * 7919 + height);
  for (int i = 0; i < width * height; ++i) frame.indices.push_back(random() % 4);
  spec.frames.push_back(frame);
  return MakeGif(spec);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("zembral-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zembral::testing
