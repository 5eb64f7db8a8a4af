// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pages of picture names, as the browser and the tagging menu show them.
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The names a page shows: 18 rows of 5.
inline constexpr int kNamesPerPage = 90;

// Page arithmetic: an area shows kNamesPerPage names a page and has at least one page.
int PageCount(uint8_t area);
uint16_t PageItems(uint8_t area, uint8_t page);
// Shows the page (the last one when page is past it); the page shown.
uint8_t ShowPage(uint8_t area, uint8_t page);
// Part 1 the area and page line (with the tag count, while there are tags), part 2 the
// command line.
void ShowPageHeader(int part, uint8_t area, uint8_t page);
// The first column and the row of name cell 1 to kNamesPerPage.
uint8_t CellColumn(uint16_t position);
uint8_t CellRow(uint16_t position);
// The FileTable index of a name, 0 when it is not in the catalogue.
uint16_t FindFile(std::string_view name);
// The text cut or filled with blanks to width (at most 40 blanks are added).
std::string Pad(std::string_view text, uint8_t width);
// Whether a picture of this name is tagged, and the mark its name carries in the grid (a
// blank when it is not tagged).
bool NameTagged(std::string_view name);
char TagMark(std::string_view name);
// Brings the tag marks and the tag count of the page on screen up to date with the tag
// list (an ANSI caller's page only: the cursor and colour are kept).
void ShowTagState();

}  // namespace app
