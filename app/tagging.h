// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tag list and the tagging and picture-mode menus.
#include <cstdint>
#include <string>
#include <string_view>

struct TagListRecord {
  uint8_t TagCount = 0;
  uint8_t TagCapacity = 3;    // the picture mode: 3, 8 or 29
  uint16_t entries[29] = {};  // FileTable indices in tagging order, slots 0..TagCount-1
};

extern TagListRecord TagList;

void TaggingMenu(uint8_t area, uint8_t page);
void ModeMenu();

// Appends a FileTable index when the list has room; false when it is full.
bool AddTag(uint16_t index);
// Takes every entry equal to index out of the list, keeping the order of the rest; the
// number taken out.
int RemoveTag(uint16_t index);
// The catalogue name searched for a typed answer: ".GIF" added when it has no dot.
std::string TagSearchName(std::string_view answer);
// Keeps a short notice ("TAGGED", "Not found on disk") on both screens for a while.
void HoldNotice(uint32_t milliseconds);
// The tag count in the status line's field, e.g. " 3 Tagged".
void ShowTagCount();
