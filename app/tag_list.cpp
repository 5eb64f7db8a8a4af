// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tag_list.h"

#include <algorithm>

namespace app {

TagListRecord TagList;

// Duplicates are not refused: a picture tagged twice holds two slots.
bool AddTag(uint16_t index) {
  if (TagList.TagCount >= TagList.TagCapacity) return false;
  TagList.entries[TagList.TagCount++] = index;
  return true;
}

// Removing 5 from 5, 7, 5 leaves 7 and returns 2.
int RemoveTag(uint16_t index) {
  uint16_t* end = TagList.entries + TagList.TagCount;
  int removed = static_cast<int>(end - std::remove(TagList.entries, end, index));
  TagList.TagCount = static_cast<uint8_t>(TagList.TagCount - removed);
  return removed;
}

}  // namespace app
