// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tagging and picture-mode menus.
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

void TaggingMenu(uint8_t area, uint8_t page);
void ModeMenu();

// The catalogue name searched for a typed answer: ".GIF" added when it has no dot.
std::string TagSearchName(std::string_view answer);
// Keeps a short notice ("TAGGED", "Not found on disk") on both screens for a while.
void HoldNotice(uint32_t milliseconds);
// The tag count in the status line's field, e.g. " 3 Tagged".
void ShowTagCount();

}  // namespace app
