// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Code page 437 glyphs as UTF-8, all 256 of them: the control range shows its PC glyphs
// (01h is a smiley), since the local console draws every byte it is given.
#include <cstdint>
#include <string_view>

namespace platform::host {

std::string_view Cp437Glyph(uint8_t ch);

}  // namespace platform::host
