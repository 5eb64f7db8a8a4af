// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Our own 5x7 pixel font for picture labels: exactly the characters a DOS file name can
// hold (A-Z, 0-9 and . _ - ! # $ % & ' ( ) @ ^ { } ~). Lower case is shown as upper case
// (DOS names are case-insensitive); any other byte is drawn as a hollow box.
#include <cstdint>
#include <string_view>

#include "zembral/rgba_image.h"

namespace zembral {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// kGlyphHeight rows; bit 4 of a row is the leftmost pixel. Never null.
const uint8_t* GlyphFor(char c);
bool HasGlyph(char c);

// Width in pixels of text drawn at scale (each font pixel a scale x scale square).
int TextWidth(std::string_view text, int scale);
void DrawText(RgbaImage& image, int x, int y, std::string_view text, int scale, Rgb colour);

}  // namespace zembral
