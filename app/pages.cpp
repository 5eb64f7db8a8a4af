// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pages.h"

#include <algorithm>
#include <bitset>

#include "app/catalogue.h"
#include "app/notices.h"
#include "app/tag_list.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace app {

namespace {

// The column and row of the tag count on the page's header line: its last nine columns.
constexpr uint8_t kTagCountColumn = 71;
constexpr uint8_t kHeaderRow = 22;

// The page on the caller's screen, as far as tags show on it: its first picture, its size,
// which of its names carry a mark, and the tag count its header line shows (0: none).
struct ShownPage {
  int first = 0;
  int count = 0;
  std::bitset<kNamesPerPage> marked;
  int tag_count = 0;
  bool count_fits = false;  // the header line leaves room for the count
};
ShownPage shown;

std::string TagCountText() {
  return door::NumText(TagList.TagCount, -2) + " Tagged";
}

}  // namespace

bool NameTagged(std::string_view name) {
  for (int k = 0; k < TagList.TagCount; ++k)
    if (FileTable[TagList.entries[k]]->name == name) return true;
  return false;
}

char TagMark(std::string_view name) {
  if (!NameTagged(name)) return ' ';
  return door::DoorSession.GraphicsMode == 1 ? '*' : '\xFB';
}

void ShowTagState() {
  if (door::DoorSession.GraphicsMode != 2) return;
  platform::Console& local = *platform::TheMachine().console;
  const int x = local.WhereX(), y = local.WhereY();
  const uint8_t attribute = local.Attribute();
  bool moved = false;
  for (int k = 0; k < shown.count; ++k) {
    const char mark = TagMark(FileTable[shown.first + k]->name);
    if ((mark != ' ') == shown.marked[k]) continue;
    shown.marked[k] = mark != ' ';
    if (!moved) door::SetColour(door::kLightGrey);
    moved = true;
    const auto position = static_cast<uint16_t>(k + 1);
    door::GotoXY(static_cast<uint8_t>(CellColumn(position) + 1), CellRow(position));
    door::Print(std::string(1, mark));
  }
  if (shown.count_fits && shown.tag_count != TagList.TagCount) {
    if (!moved) door::SetColour(door::kLightGrey);
    moved = true;
    door::GotoXY(kTagCountColumn, kHeaderRow);
    door::Print(TagList.TagCount > 0 ? TagCountText() : std::string(TagCountText().size(), ' '));
    shown.tag_count = TagList.TagCount;
  }
  if (!moved) return;
  door::SetColour(attribute);
  door::GotoXY(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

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

uint8_t CellColumn(uint16_t position) {
  return static_cast<uint8_t>((position - 1) % 5 * 16 + 1);
}
uint8_t CellRow(uint16_t position) {
  return static_cast<uint8_t>((position - 1) / 5 + 3);
}

uint8_t ShowPage(uint8_t area, uint8_t page) {
  ShowTitle();
  door::SetColour(door::kLightGrey);
  page = static_cast<uint8_t>(std::min<int>(page, PageCount(area)));
  const AreaRecord& record = AreaTable[area];
  int from = record.first + (page - 1) * kNamesPerPage;
  int to = std::min<int>(record.last, from + kNamesPerPage - 1);
  // Five names a row, 16 columns each; the last name of a row is not padded and the row
  // ends with a line end, so no row reaches column 80 and no row relies on the screen
  // wrapping there: a wider screen shows the same rows. A tagged name carries a mark
  // before it.
  shown = ShownPage{from, to - from + 1, {}, 0};
  for (int i = from; i <= to; ++i) {
    const bool row_end = (i - from) % 5 == 4;
    const std::string_view name = FileTable[i]->name;
    const char mark = TagMark(name);
    shown.marked[i - from] = mark != ' ';
    door::Print(std::string{' ', mark} + (row_end ? std::string(name) : Pad(name, 14)));
    if (row_end) door::NewLines(1);
  }
  // The cursor goes to row 21 for the rule: ANSI callers get the row itself.
  if (door::DoorSession.GraphicsMode == 2) {
    door::GotoXY(1, 21);
  } else {
    door::NewLines(static_cast<uint8_t>(21 - platform::TheMachine().console->WhereY()));
  }
  ShowRule();
  return page;
}

void ShowPageHeader(int part, uint8_t area, uint8_t page) {
  door::ClearToEol();
  if (part == 1) {
    door::SetColour(door::kYellow);
    door::Print(AreaTable[area].name);
    door::SetColour(door::kLightGrey);
    std::string line =
        " (page " + door::NumText(page, 0) + " of " + door::NumText(PageCount(area), 0) + ")";
    // The caller sees the tag count too, at the end of the line.
    const std::size_t used = AreaTable[area].name.size() + line.size();
    shown.count_fits = used < kTagCountColumn;
    shown.tag_count = shown.count_fits ? TagList.TagCount : 0;
    if (shown.tag_count > 0) {
      line.append(kTagCountColumn - 1u - used, ' ');
      line += TagCountText();
    }
    door::PrintLine(line);
    return;
  }
  door::SetColour(door::kWhite);
  if (page < PageCount(area)) door::Print("(N)ext, ");
  if (page > 1) door::Print("(P)revious, ");
  door::Print("(A)rea, (T)agging, ");
  if (TagList.TagCount > 0) door::Print("(D)ownload, ");
  door::Print("(M)ode, (H)elp, (Q)uit.");
}

}  // namespace app
