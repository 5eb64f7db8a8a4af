// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/gif_lzw.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace zembral {
namespace {

constexpr int kLargestCode = 4095;

// Codes packed least significant bit first.
class CodeWriter {
 public:
  void Put(int code, int bits) { Put(static_cast<uint64_t>(code), bits); }
  void Put(uint64_t code, int bits) {
    codes_.pending |= code << codes_.pending_bits;
    codes_.pending_bits += bits;
    while (codes_.pending_bits >= 8) {
      codes_.bytes.push_back(static_cast<uint8_t>(codes_.pending));
      codes_.pending >>= 8;
      codes_.pending_bits -= 8;
    }
  }
  // Another stripe's codes after these: its bytes shifted by the bits pending here (fewer
  // than 8).
  void Append(const LzwStripe& stripe) {
    const int shift = codes_.pending_bits;
    uint32_t carry = static_cast<uint32_t>(codes_.pending);
    codes_.bytes.reserve(codes_.bytes.size() + stripe.bytes.size() + 2);
    for (uint32_t byte : stripe.bytes) {
      codes_.bytes.push_back(static_cast<uint8_t>(carry | byte << shift));
      carry = byte >> (8 - shift);
    }
    codes_.pending = carry;
    Put(stripe.pending, stripe.pending_bits);
  }
  LzwStripe& Codes() { return codes_; }
  // The codes cut into sub-blocks of 255 bytes.
  void Finish(std::vector<uint8_t>& out) {
    if (codes_.pending_bits > 0) codes_.bytes.push_back(static_cast<uint8_t>(codes_.pending));
    const std::vector<uint8_t>& bytes = codes_.bytes;
    for (size_t at = 0; at < bytes.size(); at += 255) {
      size_t n = std::min<size_t>(255, bytes.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + n);
    }
    out.push_back(0);
  }

 private:
  LzwStripe codes_;
};

int MinimumCodeSize(int bits) {
  return std::max(2, bits);
}

// The string table: (prefix code, index) to code through open addressing, each slot the
// key and its code in one word (one load a probe), and each code's extensions as a list,
// for the latitude's search among them.
class StringTable {
 public:
  StringTable() { Clear(); }

  void Clear() {
    std::fill(slots_.begin(), slots_.end(), 0u);
    std::fill(first_child_.begin(), first_child_.end(), -1);
  }
  int Find(int prefix, int index) const {
    uint32_t key = Key(prefix, index);
    for (uint32_t slot = Slot(key);; slot = (slot + 1) & (kSlots - 1)) {
      const uint32_t entry = slots_[slot];
      if (entry >> kCodeBits == key) return static_cast<int>(entry & kLargestCode);
      if (entry == 0) return -1;
    }
  }
  void Add(int prefix, int index, int code) {
    uint32_t key = Key(prefix, index);
    uint32_t slot = Slot(key);
    while (slots_[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    slots_[slot] = key << kCodeBits | static_cast<uint32_t>(code);
    last_[code] = static_cast<uint8_t>(index);
    next_sibling_[code] = first_child_[prefix];
    first_child_[prefix] = static_cast<int16_t>(code);
  }
  int FirstChild(int code) const { return first_child_[code]; }
  int NextSibling(int code) const { return next_sibling_[code]; }
  int Last(int code) const { return last_[code]; }

 private:
  static constexpr uint32_t kSlots = 8192;
  static constexpr int kCodeBits = 12;
  // Never 0 (an empty slot), and within 20 bits: prefixes stay below the largest code.
  static uint32_t Key(int prefix, int index) {
    return (static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(index)) + 1;
  }
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> (32 - 13); }

  std::array<uint32_t, kSlots> slots_{};
  std::array<int16_t, kLargestCode + 1> first_child_{};
  std::array<int16_t, kLargestCode + 1> next_sibling_{};
  std::array<uint8_t, kLargestCode + 1> last_{};
};

// Squared RGB distance with the luma difference counted seven times over: a choice that
// keeps brightness keeps the texture SSIM and the eye see. Measured on photographs arranged
// 2x2 at the budget, against plain RGB distance: 0.1 dB less PSNR, 0.007 more SSIM.
int Distance(const uint8_t* p, const Rgb& c) {
  int dr = p[0] - c.r, dg = p[1] - c.g, db = p[2] - c.b;
  int y = (77 * dr + 150 * dg + 29 * db) >> 8;
  return dr * dr + dg * dg + db * db + 6 * y * y;
}

}  // namespace

LzwStripe EncodeLzwStripe(const uint8_t* indices, size_t begin, size_t end, int bits,
                          const LzwLatitude& latitude, uint8_t* written) {
  const int minimum = MinimumCodeSize(bits);
  const int clear = 1 << minimum, stop = clear + 1;
  CodeWriter writer;
  auto table = std::make_unique<StringTable>();
  int next = stop + 1, code_bits = minimum + 1;
  // A code's width grows as soon as the code about to be made needs the wider width.
  auto put = [&](int code) {
    writer.Put(code, code_bits);
    if (next >= (1 << code_bits) && code_bits < 12) ++code_bits;
  };
  const bool lossy = latitude.canvas && latitude.palette && latitude.tolerance > 0;
  int current = -1;
  for (size_t i = begin; i < end; ++i) {
    const int index = indices[i];
    if (current < 0) {
      current = index;
      continue;
    }
    int found = table->Find(current, index);
    if (found < 0 && lossy && !latitude.pinned[index]) {
      // The closest extension within the latitude, if any.
      const uint8_t* p = &latitude.canvas->pixels[i * 4];
      const int tolerance = latitude.part && latitude.part_tolerance
                                ? latitude.part_tolerance[latitude.part[i]]
                                : latitude.tolerance;
      const int limit = Distance(p, latitude.palette[index]) + tolerance;
      int best = INT_MAX;
      for (int child = table->FirstChild(current); child >= 0; child = table->NextSibling(child)) {
        const int last = table->Last(child);
        if (latitude.pinned[last]) continue;
        const int d = Distance(p, latitude.palette[last]);
        if (d <= limit && d < best) {
          best = d;
          found = child;
        }
      }
      if (found >= 0 && written) written[i] = static_cast<uint8_t>(table->Last(found));
    }
    if (found >= 0) {
      current = found;
      continue;
    }
    put(current);
    if (next >= kLargestCode) {
      put(clear);
      table->Clear();
      next = stop + 1;
      code_bits = minimum + 1;
    } else {
      table->Add(current, index, next++);
    }
    current = index;
  }
  if (current >= 0) put(current);
  LzwStripe stripe = std::move(writer.Codes());
  stripe.width = code_bits;
  return stripe;
}

void AppendLzw(const std::vector<LzwStripe>& stripes, int bits, std::vector<uint8_t>& out) {
  const int minimum = MinimumCodeSize(bits);
  const int clear = 1 << minimum, stop = clear + 1;
  out.push_back(static_cast<uint8_t>(minimum));
  CodeWriter writer;
  int width = minimum + 1;  // each clear code in the width the codes before it ended at
  for (const LzwStripe& stripe : stripes) {
    writer.Put(clear, width);
    writer.Append(stripe);
    width = stripe.width;
  }
  if (stripes.empty()) writer.Put(clear, width);
  writer.Put(stop, width);
  writer.Finish(out);
}

size_t LzwSize(const std::vector<LzwStripe>& stripes, int bits) {
  int width = MinimumCodeSize(bits) + 1;
  size_t code_bits = stripes.empty() ? static_cast<size_t>(width) : 0;  // a clear code alone
  for (const LzwStripe& stripe : stripes) {
    code_bits += static_cast<size_t>(width) + stripe.bytes.size() * 8 +
                 static_cast<size_t>(stripe.pending_bits);
    width = stripe.width;
  }
  code_bits += static_cast<size_t>(width);  // the end code
  const size_t bytes = (code_bits + 7) / 8;
  return 1 + bytes + (bytes + 254) / 255 + 1;  // code size, sub-blocks, terminator
}

void AppendLzw(std::vector<uint8_t>& indices, int bits, const LzwLatitude& latitude,
               std::vector<uint8_t>& out) {
  AppendLzw({EncodeLzwStripe(indices.data(), 0, indices.size(), bits, latitude, indices.data())},
            bits, out);
}

}  // namespace zembral
