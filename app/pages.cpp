// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pages.h"

#include <algorithm>

#include "app/catalogue.h"
#include "app/notices.h"
#include "app/tag_list.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/machine.h"

int PageCount(uint8_t area) {
  const AreaRecord& record = AreaTable[area];
  return (static_cast<int>(record.last) - static_cast<int>(record.first)) / kNamesPerPage + 1;
}

uint16_t PageItems(uint8_t area, uint8_t page) {
  const AreaRecord& record = AreaTable[area];
  int pictures = static_cast<int>(record.last) - static_cast<int>(record.first) + 1;
  return static_cast<uint16_t>(std::clamp(pictures - (page - 1) * kNamesPerPage, 0, kNamesPerPage));
}

uint16_t FindFile(std::string_view name) {
  for (uint16_t i = 1; i <= FileCount; ++i) {
    if (FileTable[i]->name == name) return i;
  }
  return 0;
}

std::string Pad(std::string_view text, uint8_t width) {
  std::string padded(text.substr(0, width));
  std::size_t spaces = std::min<std::size_t>(width - padded.size(), 40);
  padded.append(spaces, ' ');
  return padded;
}

uint8_t ShowPage(uint8_t area, uint8_t page) {
  ShowTitle();
  SetColour(kLightGrey);
  page = static_cast<uint8_t>(std::min<int>(page, PageCount(area)));
  const AreaRecord& record = AreaTable[area];
  int from = record.first + (page - 1) * kNamesPerPage;
  int to = std::min<int>(record.last, from + kNamesPerPage - 1);
  for (int i = from; i <= to; ++i) Print("  " + Pad(FileTable[i]->name, 14));
  // The cursor goes to row 21 for the rule. After a row filled to its last column many ANSI
  // terminals keep the cursor on that column instead of wrapping, so counting lines from
  // the local cursor would leave the caller one row short: ANSI callers get the row itself.
  if (DoorSession.GraphicsMode == 2) {
    GotoXY(1, 21);
  } else {
    NewLines(static_cast<uint8_t>(21 - platform::TheMachine().console->WhereY()));
  }
  ShowRule();
  return page;
}

void ShowPageHeader(int part, uint8_t area, uint8_t page) {
  ClearToEol();
  if (part == 1) {
    SetColour(kYellow);
    Print(AreaTable[area].name);
    SetColour(kLightGrey);
    PrintLine(" (page " + NumText(page, 0) + " of " + NumText(PageCount(area), 0) + ")");
    return;
  }
  SetColour(kWhite);
  if (page < PageCount(area)) Print("(N)ext, ");
  if (page > 1) Print("(P)revious, ");
  Print("(A)rea, (T)agging, ");
  if (TagList.TagCount > 0) Print("(D)ownload, ");
  Print("(M)ode, (H)elp, (Q)uit.");
}
