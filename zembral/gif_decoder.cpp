// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace zembral {

static_assert(std::endian::native == std::endian::little, "string heads are stored little-endian");

namespace {

constexpr int kMaxCode = 4095;  // codes are at most 12 bits
constexpr int kNoCode = 4098;   // an empty table entry, and what a byte of it reads as
constexpr int kMaxBits = 12;
constexpr size_t kRoom = 4096 + 16;  // a string's longest output, and a head's store past it
constexpr size_t kGather = 1 << 14;  // image data bytes gathered at a time

}  // namespace

struct GifDecoder::Source {
  std::istream* stream = nullptr;
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;
  std::vector<uint8_t> buffer;

  bool Fill() {
    if (!stream) return false;
    buffer.resize(1 << 15);
    stream->read(reinterpret_cast<char*>(buffer.data()),
                 static_cast<std::streamsize>(buffer.size()));
    at = buffer.data();
    end = at + stream->gcount();
    return at != end;
  }

  size_t Read(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (at == end && !Fill()) break;
      size_t k = std::min(n - got, static_cast<size_t>(end - at));
      std::memcpy(out + got, at, k);
      at += k;
      got += k;
    }
    return got;
  }
};

// The state of one frame's image data: its string table, its code bits and its lines.
struct GifDecoder::Lzw {
  // The table. Every string's first eight bytes are kept in head (zero beyond its length).
  uint16_t prefix[kMaxCode + 1];
  uint8_t suffix[kMaxCode + 1] = {};  // kept across frames, as an empty entry may read it
  uint16_t length[kMaxCode + 1];
  uint64_t head[kMaxCode + 1];
  int clear = 0, eof = 0;
  int running = 0;  // counts codes read since the clear, up to kMaxCode + 2
  int bits = 0, limit = 0;
  int last = kNoCode;
  int defined = 0;        // entries below this are the strings of the table
  bool faithful = false;  // a code beyond the table was met: every entry read from its chain

  // Image data: whole sub-blocks gathered, read least significant bit first.
  std::vector<uint8_t> data;
  size_t at = 0;
  uint64_t acc = 0;
  int held = 0;  // bits in acc
  bool terminated = false, broken = false;

  // Lines: the current one starts at `start`; decoded pixels run to `pos`.
  std::vector<uint8_t> lines;
  size_t start = 0, pos = 0;
  int width = 0, height = 0, lines_done = 0;
  bool failed = false;
  bool active = false;  // a frame's data is being read

  void Reset() {
    running = eof + 1;
    bits = std::countr_zero(static_cast<unsigned>(clear)) + 1;
    limit = 1 << bits;
    last = kNoCode;
    defined = eof + 1;
    faithful = false;
  }

  void Begin(const GifFrame& frame) {
    clear = 1 << frame.code_size;
    eof = clear + 1;
    for (int c = 0; c < clear; ++c) {
      length[c] = 1;
      head[c] = static_cast<uint8_t>(c);
    }
    Reset();
    data.clear();
    at = 0;
    acc = 0;
    held = 0;
    terminated = broken = false;
    width = frame.width;
    height = frame.height;
    lines.assign(4 * static_cast<size_t>(width) + 2 * kRoom, 0);
    start = pos = 0;
    lines_done = 0;
    failed = false;
    active = true;
  }

  void Add(int n, int k) {
    prefix[n] = static_cast<uint16_t>(last);
    suffix[n] = static_cast<uint8_t>(k);
    const int len = length[last] + 1;
    length[n] = static_cast<uint16_t>(len);
    head[n] =
        len <= 8 ? head[last] | static_cast<uint64_t>(k & 0xff) << (8 * (len - 1)) : head[last];
  }

  // Writes the string of code at lines[pos].
  void Emit(int code) {
    uint8_t* out = &lines[pos];
    const int len = length[code];
    std::memcpy(out, &head[code], 8);
    if (len > 8) {
      uint8_t* p = out + len;
      for (int c = code; length[c] > 8; c = prefix[c]) *--p = suffix[c];
    }
    pos += static_cast<size_t>(len);
  }

  int PrefixChar(int code) const {
    for (int i = 0; code > clear && i++ <= kMaxCode;) {
      if (code > kMaxCode) return kNoCode;
      code = prefix[code];
    }
    return code;
  }

  // One code taken as giflib takes it, reading every string from its chain of prefixes.
  bool FaithfulStep(int code, int n) {
    uint8_t stack[kMaxCode + 1];
    int sp = 0;
    if (code < clear) {
      lines[pos++] = static_cast<uint8_t>(code);
    } else {
      int chain = code;
      if (prefix[code] == kNoCode) {
        chain = last;
        stack[sp++] = suffix[n] = static_cast<uint8_t>(PrefixChar(code == n ? last : code));
      }
      while (sp < kMaxCode && chain > clear && chain <= kMaxCode) {
        stack[sp++] = suffix[chain];
        chain = prefix[chain];
      }
      if (sp >= kMaxCode || chain > kMaxCode) return false;
      stack[sp++] = static_cast<uint8_t>(chain);
      while (sp > 0) lines[pos++] = stack[--sp];
    }
    if (last != kNoCode && n <= kMaxCode && prefix[n] == kNoCode) {
      prefix[n] = static_cast<uint16_t>(last);
      suffix[n] = static_cast<uint8_t>(PrefixChar(code == n ? last : code));
    }
    last = code;
    return true;
  }

  // Decodes one code (read already) into the lines.
  bool Step(int code) {
    const int n = running - 2;
    if (code == eof) return false;
    if (code == clear) {
      Reset();  // a fresh table is built in order again
      return true;
    }
    if (faithful) return FaithfulStep(code, n);
    if (code < clear) {
      lines[pos++] = static_cast<uint8_t>(code);
      if (last != kNoCode && n == defined && n <= kMaxCode) Add(defined++, code);
    } else if (last == kNoCode) {
      return false;  // a string before any string it could extend
    } else if (code < defined) {
      Emit(code);
      if (n == defined && n <= kMaxCode) Add(defined++, static_cast<uint8_t>(head[code]));
    } else if (code == defined) {
      Add(defined++, static_cast<uint8_t>(head[last]));
      Emit(code);
    } else {
      // Beyond the table: from here to the next clear code, every entry is read from its
      // chain, as giflib reads it.
      faithful = true;
      std::fill(prefix + defined, prefix + kMaxCode + 1, static_cast<uint16_t>(kNoCode));
      return FaithfulStep(code, n);
    }
    last = code;
    return true;
  }
};

GifDecoder::GifDecoder(std::istream& in) : source_(std::make_unique<Source>()) {
  source_->stream = &in;
  opened_ = Open();
}

GifDecoder::GifDecoder(const uint8_t* data, size_t size) : source_(std::make_unique<Source>()) {
  source_->at = data;
  source_->end = data + size;
  opened_ = Open();
}

GifDecoder::~GifDecoder() = default;

bool GifDecoder::ReadByte(uint8_t& out) {
  return source_->Read(&out, 1) == 1;
}

bool GifDecoder::ReadWord(int& out) {
  uint8_t b[2];
  if (source_->Read(b, 2) != 2) return false;
  out = b[0] | b[1] << 8;
  return true;
}

bool GifDecoder::ReadMap(int bits, GifColourMap& map) {
  map.count = 1 << bits;
  const size_t bytes = static_cast<size_t>(map.count) * 3;
  return source_->Read(map.rgb.data(), bytes) == bytes;
}

bool GifDecoder::Open() {
  uint8_t signature[6];
  if (source_->Read(signature, 6) != 6 || std::memcmp(signature, "GIF", 3) != 0) return false;
  uint8_t packed = 0, ignored[2];
  if (!ReadWord(screen_width_) || !ReadWord(screen_height_) || !ReadByte(packed) ||
      source_->Read(ignored, 2) != 2)
    return false;
  if (packed & 0x80) return ReadMap((packed & 7) + 1, global_);
  return true;
}

bool GifDecoder::SkipExtension(int& transparent) {
  uint8_t label = 0, size = 0;
  uint8_t block[255];
  if (!ReadByte(label)) return false;
  for (bool first = true;; first = false) {
    if (!ReadByte(size)) return false;
    if (size == 0) return true;
    if (source_->Read(block, size) != size) return false;
    // A graphic control block: its first sub-block holds the transparent index.
    if (first && label == 0xf9 && size >= 4) transparent = block[0] & 1 ? block[3] : -1;
  }
}

GifDecoder::Record GifDecoder::NextFrame(GifFrame& frame) {
  if (!opened_) return Record::kBroken;
  frame = GifFrame{};
  if (lzw_) lzw_->active = false;
  for (;;) {
    uint8_t type = 0;
    if (!ReadByte(type)) return Record::kBroken;
    if (type == ';') return Record::kEnd;
    if (type == '!') {
      if (!SkipExtension(frame.transparent)) return Record::kBroken;
      continue;
    }
    if (type != ',') return Record::kBroken;
    uint8_t packed = 0, code_size = 0;
    if (!ReadWord(frame.left) || !ReadWord(frame.top) || !ReadWord(frame.width) ||
        !ReadWord(frame.height) || !ReadByte(packed))
      return Record::kBroken;
    frame.interlaced = packed & 0x40;
    if ((packed & 0x80) && !ReadMap((packed & 7) + 1, frame.local)) return Record::kBroken;
    // Above 8 bits a literal no longer fits a byte; giflib refuses those as well.
    if (!ReadByte(code_size) || code_size > 8) return Record::kBroken;
    frame.code_size = code_size;
    if (!lzw_) lzw_ = std::make_unique<Lzw>();
    lzw_->Begin(frame);
    return Record::kFrame;
  }
}

bool GifDecoder::Gather() {
  Lzw& z = *lzw_;
  if (z.terminated || z.broken) return false;
  z.data.erase(z.data.begin(), z.data.begin() + static_cast<std::ptrdiff_t>(z.at));
  z.at = 0;
  const size_t before = z.data.size();
  while (z.data.size() < kGather) {
    uint8_t size = 0;
    if (!ReadByte(size)) {
      z.broken = true;
      break;
    }
    if (size == 0) {
      z.terminated = true;
      break;
    }
    const size_t at = z.data.size();
    z.data.resize(at + size);
    if (source_->Read(&z.data[at], size) != size) {
      z.data.resize(at);  // a sub-block cut short counts for nothing
      z.broken = true;
      break;
    }
  }
  return z.data.size() > before;
}

bool GifDecoder::FlushBlocks() {
  Lzw& z = *lzw_;
  if (z.broken) return false;
  uint8_t block[255];
  while (!z.terminated) {
    uint8_t size = 0;
    if (!ReadByte(size)) return false;
    if (size == 0) break;
    if (source_->Read(block, size) != size) return false;
  }
  z.terminated = true;
  return true;
}

bool GifDecoder::SkipFrameData() {
  if (!lzw_ || !lzw_->active) return false;
  lzw_->active = false;
  return FlushBlocks();
}

void GifDecoder::Refill() {
  Lzw& z = *lzw_;
  while (z.held < 56) {
    if (z.at == z.data.size()) {
      if (!Gather()) return;
      continue;
    }
    if (z.data.size() - z.at >= 8) {
      // Eight bytes at once; those past the count are read again, the same, next time.
      uint64_t word;
      std::memcpy(&word, &z.data[z.at], 8);
      z.acc |= word << z.held;
      z.at += static_cast<size_t>((63 - z.held) >> 3);
      z.held |= 56;
    } else {
      z.acc |= static_cast<uint64_t>(z.data[z.at++]) << z.held;
      z.held += 8;
    }
  }
}

bool GifDecoder::DecodeTo(size_t want) {
  Lzw& z = *lzw_;
  // The state in locals: stores of pixels could alias the members, which would then be read
  // again after every pixel.
  uint8_t* const lines = z.lines.data();
  const int clear = z.clear, eof = z.eof;
  size_t pos = z.pos;
  uint64_t acc = z.acc;
  int held = z.held, bits = z.bits, running = z.running, limit = z.limit;
  int last = z.last, defined = z.defined;
  auto save = [&] {
    z.pos = pos;
    z.acc = acc;
    z.held = held;
    z.bits = bits;
    z.running = running;
    z.limit = limit;
    z.last = last;
    z.defined = defined;
  };
  auto load = [&] {
    pos = z.pos;
    acc = z.acc;
    held = z.held;
    bits = z.bits;
    running = z.running;
    limit = z.limit;
    last = z.last;
    defined = z.defined;
  };
  while (pos < want) {
    if (held < bits) {
      save();
      Refill();
      load();
      if (held < bits) return false;
    }
    const int code = static_cast<int>(acc & ((1u << bits) - 1));
    acc >>= bits;
    held -= bits;
    // The width grows once the code about to be defined no longer fits it.
    if (running < kMaxCode + 2 && ++running > limit && bits < kMaxBits) {
      limit <<= 1;
      ++bits;
    }
    const int n = running - 2;
    if (!z.faithful && last != kNoCode) {
      int k = -1;  // the first pixel of what the next entry extends its prefix by
      if (code < clear) {
        lines[pos++] = static_cast<uint8_t>(code);
        k = code;
      } else if (code > eof && code < defined) {
        uint8_t* out = lines + pos;
        const int len = z.length[code];
        std::memcpy(out, &z.head[code], 8);
        if (len > 8) {
          uint8_t* p = out + len;
          for (int c = code; z.length[c] > 8; c = z.prefix[c]) *--p = z.suffix[c];
        }
        pos += static_cast<size_t>(len);
        k = static_cast<uint8_t>(z.head[code]);
      }
      if (k >= 0) {
        if (n == defined && n <= kMaxCode) {
          z.last = last;
          z.Add(defined++, k);
        }
        last = code;
        continue;
      }
    }
    save();
    const bool ok = z.Step(code);
    load();
    if (!ok) return false;
  }
  save();
  return true;
}

int GifDecoder::DecodeLines(int lines, GifLineSink& sink) {
  if (!lzw_ || !lzw_->active) return 0;
  Lzw& z = *lzw_;
  const size_t width = static_cast<size_t>(z.width);
  int done = 0;
  while (done < lines && z.lines_done < z.height && !z.failed) {
    if (z.pos - z.start < width) {
      if (z.pos + width + kRoom > z.lines.size()) {
        std::memmove(z.lines.data(), &z.lines[z.start], z.pos - z.start);
        z.pos -= z.start;
        z.start = 0;
      }
      if (!DecodeTo(z.start + width)) {
        z.failed = true;
        return done;
      }
    }
    // The last line stands only if the data ends where it should.
    if (z.lines_done + 1 == z.height && !FlushBlocks()) {
      z.failed = true;
      return done;
    }
    sink.Line(&z.lines[z.start]);
    z.start += width;
    ++z.lines_done;
    ++done;
  }
  if (z.lines_done == z.height) z.active = false;
  return done;
}

}  // namespace zembral
