// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/browser.h"

#include <algorithm>

#include "app/catalogue.h"
#include "app/help_screens.h"
#include "app/notices.h"
#include "app/pages.h"
#include "app/preview.h"
#include "app/tag_list.h"
#include "app/tagging.h"
#include "door/caller_screen_size.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace app {

namespace {

// Drives the caller's session from the choice of an area to the exit. MainMenu keeps the area,
// page, bar position and last key as locals. Each pass draws what is needed, takes a key from
// ReadCommand, gives it to TagUnderBar or MoveBar, then runs the command switch. MoveBar may
// rewrite the key to N or P, so a step off the page's edge takes the same path as the paging
// commands. Branches that change the page or area clear bar_name, because the end of the pass
// would otherwise paint the old name over the new page.
constexpr uint8_t kMenuRow = 23;

void GotoCell(uint16_t position) {
  door::GotoXY(static_cast<uint8_t>(CellColumn(position) + 1), CellRow(position));
}

// The bar cell's text: the name with its tag mark before it and a blank after, 14 columns.
std::string BarText(std::string_view name) {
  std::string text(1, TagMark(name));
  text += Pad(name, 12);
  text += ' ';
  return text;
}

// What ReadCommand answers when the caller's screen changed size before a key came.
constexpr uint8_t kResized = 0;

// Reads keys until one the browser acts on; CR and "=" are "+".
uint8_t ReadCommand(bool bar_keys) {
  for (;;) {
    // A new size that came with a key is taken first: the key then meets the new screen.
    const bool key_waiting = door::KeyWaiting();
    if (door::FollowCallerScreen()) return kResized;
    if (!key_waiting) {
      door::GiveTimeSlice();
      continue;
    }
    uint8_t key = static_cast<uint8_t>(platform::UpperAscii(door::GetKey()));
    if (key == '\r' || key == '=') key = '+';
    bool is_bar_key = key == '+' || (key >= '1' && key <= '9');
    if (is_bar_key) {
      if (bar_keys) return key;
      continue;
    }
    switch (key) {
      case 'A':
      case 'D':
      case 'H':
      case 'M':
      case 'N':
      case 'P':
      case 'Q':
      case 'T':
        return key;
      default:
        break;
    }
  }
}

bool ConfirmExit() {
  door::SetColour(door::kYellow);
  door::ClearToEol();
  door::Print("Exit the program, are you sure? ");
  uint8_t answer;
  do {
    answer = static_cast<uint8_t>(platform::UpperAscii(door::GetKey()));
  } while (answer != 'Y' && answer != 'N');
  door::ClearToEol();
  return answer == 'Y';
}

// "+": tags the picture under the bar, by its name.
void TagUnderBar(uint16_t bar, std::string_view bar_name) {
  GotoCell(bar);
  if (TagList.TagCount < TagList.TagCapacity) {
    uint16_t index = FindFile(bar_name);
    if (index > 0) {
      door::Print(" TAGGED       ");
      AddTag(index);
      HoldNotice(500);
    }
  } else {
    door::Print(" FULL         ");
    HoldNotice(500);
  }
}

// Reads the area number; "Q" or "0" ends the door.
uint8_t ReadAreaNumber() {
  for (;;) {
    door::SetColour(door::kYellow);
    door::Print("\r        Area: ");
    std::string answer = door::InputLine(2, door::kWhite);
    if ((!answer.empty() && answer[0] == 'Q') || answer == "0") {
      door::ClearScreen();
      door::EndSession();
    }
    bool number = !answer.empty() && std::all_of(answer.begin(), answer.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; });
    if (!number) continue;
    int value = std::stoi(answer);
    if (value >= 1 && value <= AreaCount) return static_cast<uint8_t>(value);
  }
}

}  // namespace

// Cells run left to right in rows of five, so up and down are steps of 5. With bar 7 and count 9,
// "2" would reach 12: the bar stays at 7 and key becomes "N". Count must be above 0 for the bar
// keys, or "1" would return 0.
uint16_t MoveBar(uint8_t& key, uint16_t bar, uint16_t count) {
  switch (key) {
    case '8':
      if (bar > 5) return bar - 5;
      key = 'P';
      break;
    case '2':
      if (bar + 5 <= count) return bar + 5;
      key = 'N';
      break;
    case '4':
      if (bar > 1) return bar - 1;
      key = 'P';
      break;
    case '6':
      if (bar < count) return bar + 1;
      key = 'N';
      break;
    case '7':
      return 1;
    case '1':
      return count;
    case '9':
      key = 'P';
      break;
    case '3':
      key = 'N';
      break;
    case '5': {
      // Adding 3 picks the third of the five columns: 90 names give 48 and 12 give 8. With 2 names
      // the result 3 is past the end, so the bar goes to 1.
      uint16_t centre = static_cast<uint16_t>((count / 10) * 5 + 3);
      return centre > count ? 1 : centre;
    }
    default:
      break;
  }
  return bar;
}

uint8_t ChooseArea() {
  ShowTitle();
  door::NewLines(1);
  door::SetColour(door::kYellow);
  const std::string_view header = "        Name                     Files";
  door::Print(header);
  if (AreaCount > 15) door::Print(header);
  door::NewLines(2);
  for (int i = 1; i <= AreaCount; ++i) {
    const AreaRecord& area = AreaTable[i];
    door::SetColour(door::kWhite);
    door::Print(door::NumText(static_cast<uint16_t>(i), -6));
    door::SetColour(door::kLightGrey);
    door::Print(") ");
    door::SetColour(door::kWhite);
    door::Print(Pad(area.name, 25));
    door::SetColour(door::kLightGrey);
    door::Print(door::NumText(static_cast<uint16_t>(area.last - area.first + 1), -5));
    if (AreaCount < 16 || i % 2 == 0) door::NewLines(1);
  }
  if (AreaCount > 15 && AreaCount % 2 == 1) door::NewLines(1);
  door::NewLines(1);
  uint8_t area = ReadAreaNumber();
  ShowPage(area, 1);
  return area;
}

namespace {

// Draws the bar on a cell of the page; gives the name under it.
std::string DrawBar(uint8_t area, uint8_t page, uint16_t cell) {
  GotoCell(cell);
  std::string name =
      FileTable[AreaTable[area].first + (page - 1) * kNamesPerPage + cell - 1]->name.str();
  door::SetColour(door::OnBackground(door::kWhite, door::kRed));
  door::Print(BarText(name));
  door::GotoXY(1, kMenuRow);
  return name;
}

// The cell the bar has left, drawn plain again.
void ClearBar(uint16_t cell, std::string_view name) {
  GotoCell(cell);
  door::SetColour(door::kLightGrey);
  door::Print(BarText(name));
  door::GotoXY(1, kMenuRow);
}

// The next or the previous page, when there is one; the bar stays within its cells.
bool TurnPage(bool next, uint8_t area, uint8_t& page, uint16_t& count, uint16_t& bar) {
  if (!(next ? page < PageCount(area) : page > 1)) return false;
  page = ShowPage(area, static_cast<uint8_t>(next ? page + 1 : page - 1));
  ShowPageHeader(1, area, page);
  count = PageItems(area, page);
  bar = std::min(bar, count);
  return true;
}

// The caller's "Q": true once they confirm it and the goodbye is shown.
bool LeaveConfirmed() {
  if (!ConfirmExit()) return false;
  door::SetColour(door::kYellow);
  door::ClearScreen();
  door::SetColour(door::kWhite);
  door::Print("Exiting to the board...");
  return true;
}

}  // namespace

void MainMenu() {
  ShowTitle();
  TagList.TagCapacity = 3;
  uint8_t page = 1;
  uint8_t area = ChooseArea();
  uint16_t count = PageItems(area, page);
  uint16_t bar = 1;
  uint8_t key = 0;
  ShowPageHeader(1, area, page);
  const bool ansi = door::DoorSession.GraphicsMode == 2;
  do {
    const uint16_t old_bar = bar;
    std::string bar_name;
    if (!(key >= '1' && key <= '9')) ShowPageHeader(2, area, page);
    if (ansi) {
      ShowTagCount();
      // A page without pictures has no bar: nothing is drawn and the bar keys do nothing.
      if (count > 0) bar_name = DrawBar(area, page, bar);
    }
    key = ReadCommand(ansi && count > 0);
    if (key == '+') {
      TagUnderBar(bar, bar_name);
    } else {
      bar = MoveBar(key, bar, count);
    }

    switch (key) {
      case 'Q':
        if (LeaveConfirmed())
          bar_name.clear();
        else
          key = 'N';  // no page change; the next pass redraws the menu line
        break;
      case 'N':
      case 'P':
        if (TurnPage(key == 'N', area, page, count, bar)) bar_name.clear();
        door::PurgeInput();
        break;
      case 'D':
        if (TagList.TagCount > 0) {
          DownloadPreview();
          page = ShowPage(area, page);
          ShowPageHeader(1, area, page);
        }
        break;
      case 'A':
        page = 1;
        area = ChooseArea();
        ShowPageHeader(1, area, page);
        count = PageItems(area, page);
        bar = 1;
        bar_name.clear();
        break;
      case 'H':
        ShowHelp();
        page = ShowPage(area, page);
        ShowPageHeader(1, area, page);
        break;
      case kResized:
        // A terminal may clear or shift its screen when its window changes: the page is
        // drawn again, the bar where it was.
        page = ShowPage(area, page);
        ShowPageHeader(1, area, page);
        bar_name.clear();
        break;
      default:
        break;
    }

    if (!bar_name.empty() && ansi) ClearBar(old_bar, bar_name);
    if (key == 'M') ModeMenu();
    if (key == 'T') TaggingMenu(area, page);
  } while (key != 'Q');
}

}  // namespace app
