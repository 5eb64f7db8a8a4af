// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/caller_charset.h"

#include <cstddef>
#include <string>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace door {

namespace {

// One byte per code page 437 value, for the bytes that stand for themselves.
constexpr auto kSelf = [] {
  struct Bytes {
    char b[256];
  } bytes{};
  for (int i = 0; i < 256; ++i) bytes.b[i] = static_cast<char>(i);
  return bytes;
}();

}  // namespace

CallerCharsetSetting ParseCallerCharset(std::string_view value) {
  const std::string upper = platform::UpperAscii(value);
  if (upper.empty() || upper == "AUTO") return CallerCharsetSetting::kAuto;
  if (upper == "CP437") return CallerCharsetSetting::kCp437;
  if (upper == "UTF8" || upper == "UTF-8") return CallerCharsetSetting::kUtf8;
  return CallerCharsetSetting::kUnknown;
}

// The view points into kSelf or the glyph returned by Cp437Glyph, not at the parameter, which is
// gone after the return.
std::string_view CallerBytesOf(uint8_t ch, bool utf8) {
  if (utf8 && ch >= 0x80) return platform::Cp437Glyph(ch);
  return std::string_view(&kSelf.b[ch], 1);
}

int Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0xF5 upwards would pass U+10FFFF,
  // so they give 0, as continuation bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

int Cp437OfUtf8(std::string_view sequence) {
  if (sequence.empty()) return -1;
  const auto lead = static_cast<uint8_t>(sequence[0]);
  const int length = Utf8SequenceLength(lead);
  if (length == 0 || static_cast<std::size_t>(length) != sequence.size()) return -1;
  if (length == 1) return lead;
  // The shifted mask keeps the lead byte's payload: five bits for length 2, four for 3, three for
  // 4. For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t point = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto c = static_cast<uint8_t>(sequence[i]);
    if ((c & 0xC0) != 0x80) return -1;
    point = point << 6 | (c & 0x3F);
  }
  return platform::Cp437OfCodePoint(point);
}

}  // namespace door
