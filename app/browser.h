// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file browser: area list, pages of picture names, the bar, the help screens.
#include <cstdint>
#include <string>
#include <string_view>

void MainMenu();
uint8_t ChooseArea();
uint8_t ShowPage(uint8_t area, uint8_t page);
void ShowPageHeader(int part, uint8_t area, uint8_t page);
uint16_t FindFile(std::string_view name);
std::string Pad(std::string_view text, uint8_t width);
