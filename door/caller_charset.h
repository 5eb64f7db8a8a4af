// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The caller's character set. The door speaks code page 437; a caller whose terminal shows
// UTF-8 gets each byte of the upper half as its glyph, and what it types comes back as the
// code page 437 byte of the same glyph. Control bytes and ASCII are the same in both.
#include <cstdint>
#include <string_view>

namespace door {

enum class CallerCharsetSetting { kCp437, kUtf8, kAuto, kUnknown };

// TORBAN_CALLER_CHARSET's value ("cp437", "utf8" or "auto", in any case; empty is auto).
CallerCharsetSetting ParseCallerCharset(std::string_view value);

// The bytes that show ch on the caller's terminal.
std::string_view CallerBytesOf(uint8_t ch, bool utf8);

// UTF-8 input: the length of the sequence a lead byte begins (0 for a byte that begins
// none), and the code page 437 byte of a whole sequence (-1: malformed or not in the page).
int Utf8SequenceLength(uint8_t lead);
int Cp437OfUtf8(std::string_view sequence);

}  // namespace door
