// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Code page 437 glyphs as UTF-8, all 256 of them: the control range shows its PC glyphs
// (01h is a smiley), since the local console draws every byte it is given. The same table
// serves a caller whose terminal shows UTF-8.
#include <cstdint>
#include <string_view>

namespace platform {

std::string_view Cp437Glyph(uint8_t ch);

// The byte 80h-FFh whose glyph is the Unicode code point, or -1 when code page 437 has none.
int Cp437OfCodePoint(char32_t code_point);

}  // namespace platform
