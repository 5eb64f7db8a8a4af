// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file browser: area list, the bar over a page of picture names, the commands.
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

void MainMenu();
uint8_t ChooseArea();
// The bar keys 1-9 on a page of count names: the new bar position; a move past the page's
// edge turns key into "N" or "P".
uint16_t MoveBar(uint8_t& key, uint16_t bar, uint16_t count);

}  // namespace app
