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

// Page arithmetic: an area shows 90 names a page and has at least one page.
int PageCount(uint8_t area);
uint16_t PageItems(uint8_t area, uint8_t page);
// The bar keys 1-9 on a page of count names: the new bar position; a move past the page's
// edge turns key into "N" or "P".
uint16_t MoveBar(uint8_t& key, uint16_t bar, uint16_t count);
// The first column and the row of name cell 1-90.
uint8_t CellColumn(uint16_t position);
uint8_t CellRow(uint16_t position);
