// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tag list and the tagging and picture-mode menus.
#include <cstdint>

struct TagListRecord {
  uint8_t TagCount = 0;
  uint8_t TagCapacity = 3;   // the picture mode: 3, 8 or 29
  uint16_t entries[29] = {}; // FileTable indices in tagging order, slots 0..TagCount-1
};

extern TagListRecord TagList;

void TaggingMenu(uint8_t area, uint8_t page);
void ModeMenu();
