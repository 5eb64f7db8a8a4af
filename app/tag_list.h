// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tag list: the pictures the caller chose for the next preview.
#include <cstdint>

namespace app {

struct TagListRecord {
  uint8_t TagCount = 0;
  uint8_t TagCapacity = 3;    // the picture mode: 3, 8 or 29
  uint16_t entries[29] = {};  // FileTable indices in tagging order, slots 0..TagCount-1
};

extern TagListRecord TagList;

// Appends a FileTable index when the list has room; false when it is full.
bool AddTag(uint16_t index);
// Takes every entry equal to index out of the list, keeping the order of the rest; the
// number taken out.
int RemoveTag(uint16_t index);

}  // namespace app
