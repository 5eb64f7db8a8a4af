// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A GIF's records read in order, and its frames' LZW data decoded a line at a time.
//
// Our own decoder rather than giflib's: giflib moves every pixel through a stack, one code
// and one byte of input at a time through function calls, and that was half of a whole
// arranger run. Here each code emits its whole string at once: the first eight bytes of
// every string are kept with its table entry and written in one store, and only longer
// strings walk their prefixes. Lines are decoded into a buffer the sink reads in place.
//
// Damaged files are read as giflib reads them, line for line: a line is good only if all
// its pixels came before the first fault; a sub-block counts only when all of it is there;
// the last line counts only when the frame's data ends in its terminator; codes beyond the
// table are taken as giflib takes them. So the two agree on every file, and giflib serves
// the tests as the reference.
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

namespace zembral {

struct GifColourMap {
  int count = 0;                   // entries, 2 to 256; 0: no map
  std::array<uint8_t, 768> rgb{};  // count entries of r, g, b
};

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  GifColourMap local;    // count 0: the frame uses the global map
  int transparent = -1;  // from the last graphic control block before the frame
  int code_size = 0;     // LZW minimum code size
};

// Receives a frame's lines in the order they are stored (interlaced frames pass by pass).
class GifLineSink {
 public:
  virtual ~GifLineSink() = default;
  // The line's frame-width pixels, valid until the call returns.
  virtual void Line(const uint8_t* pixels) = 0;
};

class GifDecoder {
 public:
  // Reads from in (which must outlive the decoder) or from memory (likewise), up to the
  // logical screen and its colour map.
  explicit GifDecoder(std::istream& in);
  GifDecoder(const uint8_t* data, size_t size);
  ~GifDecoder();
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  // False when the signature, the screen or its map could not be read.
  bool Opened() const { return opened_; }
  int ScreenWidth() const { return screen_width_; }
  int ScreenHeight() const { return screen_height_; }
  const GifColourMap& GlobalMap() const { return global_; }

  enum class Record { kFrame, kEnd, kBroken };
  // Reads the records up to the next frame's descriptor, its map and its code size:
  // kFrame then, kEnd at the trailer, kBroken on anything else. The frame before must have
  // been decoded to its last line or skipped.
  Record NextFrame(GifFrame& frame);

  // Decodes up to `lines` more lines of the current frame into sink and answers how many
  // came out whole; fewer means the data is damaged there.
  int DecodeLines(int lines, GifLineSink& sink);

  // Reads the rest of the current frame's data through its terminator, undecoded.
  bool SkipFrameData();

 private:
  struct Source;
  struct Lzw;

  bool Open();
  bool ReadByte(uint8_t& out);
  bool ReadWord(int& out);
  bool ReadMap(int bits, GifColourMap& map);
  bool SkipExtension(int& transparent);
  // Appends whole sub-blocks of image data to the code bits; false at the terminator or
  // where the data breaks off.
  bool Gather();
  bool FlushBlocks();
  // Fills the code bits from the gathered data, gathering more where it runs out.
  void Refill();
  // Decodes codes until the lines reach `want` pixels; false at a fault.
  bool DecodeTo(size_t want);

  std::unique_ptr<Source> source_;
  std::unique_ptr<Lzw> lzw_;
  bool opened_ = false;
  int screen_width_ = 0, screen_height_ = 0;
  GifColourMap global_;
};

}  // namespace zembral
