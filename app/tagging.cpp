// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tagging.h"

#include <algorithm>

#include "app/catalogue.h"
#include "app/notices.h"
#include "app/pages.h"
#include "app/tag_list.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "door/status_line.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/machine.h"

namespace app {

namespace {

// Goes on behind the typed answer on the same line, and holds it for two seconds before the menu
// clears that line.
void Complain(std::string_view text) {
  door::Print(", ");
  door::SetColour(door::kYellow);
  door::Print(text);
  HoldNotice(2000);
}

// Asks for a picture name after the prompt; empty when the caller typed nothing.
std::string AskName(std::string_view prompt) {
  door::Print(prompt);
  // An empty answer is returned as it is, since TagSearchName would turn it into ".GIF" and the
  // callers could no longer tell that nothing was typed.
  std::string answer = door::InputLine(12, door::kWhite);
  return answer.empty() ? answer : TagSearchName(answer);
}

void ShowTagList() {
  ShowTitle();
  door::SetColour(door::kLightCyan);
  door::NewLines(1);
  door::PrintLine("Remember to use the \"Download\" function to receive your previews.");
  if (TagList.TagCapacity == 3) {
    door::SetColour(door::kLightGrey);
    door::NewLines(1);
    door::PrintLine("Currently you can only hold 3 picutures in the tagging list.");
    door::PrintLine("Switching modes will give you more pictures available, but");
    door::PrintLine("then the pictures will be smaller in size.");
  }
  door::SetColour(door::kYellow);
  door::NewLines(1);
  door::PrintLine("Files currently tagged:");
  door::NewLines(1);
  door::SetColour(door::kWhite);
  // Up to eight names stand one to a line; from nine on they stand three to a line.
  const bool three_a_line = TagList.TagCount > 8;
  for (int i = 0; i < TagList.TagCount; ++i) {
    // The pointer is followed unchecked, so every tagged index must name a filled FileTable entry.
    door::Print("   " + Pad(FileTable[TagList.entries[i]]->name, 15));
    if (!three_a_line || i % 3 == 2) {
      door::NewLines(1);
    } else {
      door::Print("          ");
    }
  }
  door::SetColour(door::kYellow);
  door::NewLines(1);
  // Ends a row left unfinished: ten tags leave one name on the last row, while nine or twelve have
  // already ended theirs.
  if (three_a_line && TagList.TagCount % 3 != 0) door::NewLines(1);
  door::Print("Press any key to continue");
  door::GetKey();
}

}  // namespace

std::string TagSearchName(std::string_view answer) {
  // "BEACH" becomes "BEACH.GIF"; "BEACH.GIF" and even "BEACH." stay as typed.
  std::string name(answer);
  if (name.find('.') == std::string::npos) name += ".GIF";
  return name;
}

void HoldNotice(uint32_t milliseconds) {
  platform::TheMachine().clock->Delay(milliseconds);
}

void ShowTagCount() {
  door::DoorSession.StatusField = door::NumText(TagList.TagCount, -2) + " Tagged";
  door::UpdateStatusLine();
  ShowTagState();
}

// Each pass shows the count afresh and offers only the commands that can do something now, until
// M, Enter or Esc leaves. area and page serve to redraw the catalogue page after the tag list has
// covered it.
void TaggingMenu(uint8_t area, uint8_t page) {
  uint8_t command;
  do {
    door::SetColour(door::kWhite);
    door::ClearToEol();
    ShowTagCount();
    if (TagList.TagCount < TagList.TagCapacity) door::Print("(A)dd, ");
    if (TagList.TagCount > 0) door::Print("(C)lear, (R)emove, (L)ist, ");
    door::Print("(M)enu.");
    // Keys of commands not on offer are let through as well, so the cases below test the count
    // again. D works as a second key for L.
    for (;;) {
      command = static_cast<uint8_t>(platform::UpperAscii(door::GetKey()));
      if (command == 'D') command = 'L';
      if (command == '\r' || command == 27) command = 'M';
      if (command == 'A' || command == 'C' || command == 'L' || command == 'M' || command == 'R') {
        break;
      }
    }
    door::ClearToEol();
    switch (command) {
      case 'C':
        // Resetting the count is enough: slots from TagCount on are not read.
        TagList.TagCount = 0;
        break;
      case 'L':
        if (TagList.TagCount > 0) {
          ShowTagList();
          // ShowPage is an argument here, so it runs first and the header is drawn with its
          // result.
          ShowPageHeader(1, area, ShowPage(area, page));
        }
        break;
      case 'A':
        if (TagList.TagCount < TagList.TagCapacity) {
          std::string name = AskName("Add: ");
          // Leaves only the switch; the menu is then shown again with the tags unchanged.
          if (name.empty()) break;
          uint16_t index = FindFile(name);
          if (index > 0) {
            // The result can be ignored, as room in the list was checked before asking for the
            // name.
            AddTag(index);
          } else {
            Complain("Not found on disk");
          }
        }
        break;
      case 'R':
        if (TagList.TagCount > 0) {
          std::string name = AskName("Remove: ");
          if (name.empty()) break;
          uint16_t index = FindFile(name);
          // An unknown name and a known but untagged picture get the same answer; RemoveTag runs
          // only for a name that was found.
          if (index == 0 || RemoveTag(index) == 0) Complain("Is not tagged");
        }
        break;
      default:
        break;
    }
  } while (command != 'M');
}

// A chosen mode takes effect at once, but surplus tags are cut only on leaving: with 20 tags,
// going from 29 to 3 and back to 29 before pressing M loses none.
void ModeMenu() {
  struct Mode {
    uint8_t capacity;
    uint8_t key;
    const char* text;
  };
  static constexpr Mode kModes[] = {{3, 'T', "(T)hree picture mode, "},
                                    {8, 'E', "(E)ight picture mode, "},
                                    {29, 'S', "(S)quish picture mode, "}};
  door::SetColour(door::kWhite);
  uint8_t key;
  do {
    door::ClearToEol();
    for (const Mode& mode : kModes) {
      // The current mode is left out of the prompt; its key still works and changes nothing.
      if (mode.capacity != TagList.TagCapacity) door::Print(mode.text);
    }
    door::Print("(M)enu.");
    for (;;) {
      key = static_cast<uint8_t>(platform::UpperAscii(door::GetKey()));
      if (key == '\r' || key == 27) key = 'M';
      // M is no mode key, so it must leave before the table is searched; other unknown keys just
      // wait for the next one.
      if (key == 'M') break;
      auto mode = std::find_if(std::begin(kModes), std::end(kModes),
                               [key](const Mode& m) { return m.key == key; });
      if (mode != std::end(kModes)) {
        TagList.TagCapacity = mode->capacity;
        break;
      }
    }
  } while (key != 'M');
  // A smaller mode keeps the first tags only.
  TagList.TagCount = std::min(TagList.TagCount, TagList.TagCapacity);
}

}  // namespace app
