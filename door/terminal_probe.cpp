// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/terminal_probe.h"

#include <algorithm>
#include <vector>

#include "comm/port.h"
#include "door/caller_charset.h"
#include "door/caller_keys.h"
#include "door/screen_io.h"
#include "door/session_record.h"
#include "door/status_line.h"
#include "exec/program_search.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace door {

namespace {

constexpr uint8_t kEsc = 0x1B;
// The largest cell in pixels a terminal may claim (a big font on a dense screen is ~40).
constexpr int kMaxCellPixels = 255;

// Cursor to the first column, "é" (two bytes, one column in UTF-8), the cursor report.
constexpr char kCharsetQuestion[] = "\r\xC3\xA9\033[6n";
// Two columns blanked: the probe as a code page 437 terminal shows it.
constexpr char kEraseProbe[] = "\r  \r";
// The screen's size where nothing else tells it: the cursor, moved as far as it goes,
// reports the last row and column, and goes back where it was.
constexpr char kCornerQuestion[] = "\033[s\033[255;255H\033[6n\033[u";
// Text area in pixels and in cells (window reports, which xterm refuses unless the user
// allows them), a cell in pixels (mlterm answers it), the sixel graphics area (xterm's and
// SyncTERM's own answer: the text area, the whole screen), SyncTERM's own attributes (pixel
// graphics among them), then the device attributes: every terminal answers the last, in one
// form or another, and answers in order, so once it has come nothing more is on its way.
constexpr char kAbilityQuestions[] = "\033[14t\033[16t\033[18t\033[?2;1;0S\033[<c\033[c";

// Whether the list after the first value holds 4: sixel among the device attributes after
// the terminal's class, pixel operations among SyncTERM's after its leading 0.
bool ListsFour(const std::vector<int>& params) {
  return std::find(params.begin() + std::min<std::size_t>(1, params.size()), params.end(), 4) !=
         params.end();
}

void Interpret(TerminalReplies& replies, char marker, const std::vector<int>& params, char final) {
  const bool private_marker = marker != 0;
  auto param = [&](std::size_t i) { return i < params.size() ? params[i] : 0; };
  if (final == 'R' && !private_marker && params.size() == 2) {
    replies.cursor_reports.push_back({param(0), param(1)});
  } else if (final == 'c' && marker == '<') {
    if (ListsFour(params)) replies.sixel = true;
  } else if (final == 'c' && private_marker) {
    replies.attributes = true;
    if (marker == '?' && ListsFour(params)) replies.sixel = true;
  } else if (final == 't' && !private_marker && param(0) == 4) {
    replies.pixel_height = param(1);
    replies.pixel_width = param(2);
  } else if (final == 't' && !private_marker && param(0) == 6) {
    replies.cell_height = param(1);
    replies.cell_width = param(2);
  } else if (final == 't' && !private_marker && param(0) == 8) {
    replies.rows = param(1);
    replies.columns = param(2);
  } else if (final == 'S' && private_marker && param(0) == 2 && param(1) == 0) {
    replies.graphics_width = param(2);
    replies.graphics_height = param(3);
  }
}

bool IsAnswer(char marker, char final) {
  const bool private_marker = marker != 0;
  return (final == 'R' && !private_marker) || (final == 'c' && private_marker) ||
         (final == 't' && !private_marker) || (final == 'S' && private_marker);
}

// A cell in pixels from the first answer that gives one: the text area over its cells, the
// cell itself, the sixel area over the cells (SyncTERM's whole screen). A claim no real
// screen makes counts as none, so nothing later is sized from it.
void SetCallerPixels(const TerminalReplies& replies) {
  const int rows = std::max<int>(DoorSession.CallerRows, 1);
  const int columns = std::max<int>(DoorSession.CallerColumns, 1);
  const int graphics_width = replies.graphics_width, graphics_height = replies.graphics_height;
  const struct {
    int width, height;
  } kCells[] = {
      {replies.pixel_width / columns, replies.pixel_height / rows},
      {replies.cell_width, replies.cell_height},
      {graphics_width / columns, graphics_height / rows},
  };
  for (const auto& cell : kCells) {
    if (cell.width < 1 || cell.height < 1 || cell.width > kMaxCellPixels ||
        cell.height > kMaxCellPixels)
      continue;
    DoorSession.CallerCellWidth = static_cast<uint8_t>(cell.width);
    DoorSession.CallerCellHeight = static_cast<uint8_t>(cell.height);
    break;
  }
  if (graphics_width > 0 && graphics_height > 0) {
    DoorSession.CallerGraphicsWidth = static_cast<uint16_t>(std::min(graphics_width, 65535));
    DoorSession.CallerGraphicsHeight = static_cast<uint16_t>(std::min(graphics_height, 65535));
  }
}

}  // namespace

TerminalReplies ParseTerminalReplies(std::string_view bytes) {
  TerminalReplies replies;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<uint8_t>(bytes[i]) != kEsc || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      // A lone ESC at the end may begin an answer still on its way; it stays for the keys.
      replies.other += bytes[i++];
      continue;
    }
    std::size_t j = i + 2;
    // The private markers answers carry: "?" (DEC), "=" (SyncTERM), ">" (secondary), "<".
    char marker = 0;
    if (j < bytes.size() && bytes[j] >= '<' && bytes[j] <= '?') marker = bytes[j++];
    std::vector<int> params;
    int value = 0;
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > 99999) value = 99999;
      } else if (c == ';') {
        params.push_back(value);
        value = 0;
      } else {
        break;
      }
    }
    if (j >= bytes.size()) {  // cut off: the rest arrives later, for the keys to take whole
      replies.other.append(bytes.substr(i));
      break;
    }
    const char final = bytes[j];
    params.push_back(value);
    if (IsAnswer(marker, final)) {
      Interpret(replies, marker, params, final);
    } else {
      replies.other.append(bytes.substr(i, j + 1 - i));
    }
    i = j + 1;
  }
  return replies;
}

void ProbeCallerTerminal() {
  const CallerCharsetSetting setting =
      ParseCallerCharset(exec::GetEnvValue("TORBAN_CALLER_CHARSET"));
  if (setting == CallerCharsetSetting::kUnknown)
    platform::TheMachine().console->Write(
        "TORBAN_CALLER_CHARSET is not cp437, utf8 or auto: the caller's terminal decides\n\r");
  DoorSession.CallerUtf8 = setting == CallerCharsetSetting::kUtf8;
  if (DoorSession.BaudRate == 0 || DoorSession.GraphicsMode != 2) return;

  const bool measure =
      setting == CallerCharsetSetting::kAuto || setting == CallerCharsetSetting::kUnknown;
  std::string probe = measure ? std::string(kCharsetQuestion) + kEraseProbe : "";
  probe += kCornerQuestion;
  probe += kAbilityQuestions;
  RemoteSend(probe);

  platform::Clock& clock = *platform::TheMachine().clock;
  const uint32_t start = clock.MillisecondsOfDay();
  std::string received;
  TerminalReplies replies;
  for (;;) {
    if (!CheckCarrier() || !CarrierPresent()) return;
    bool more = false;
    while (comm::PortCharReady()) {
      received += static_cast<char>(comm::PortReadChar());
      more = true;
    }
    if (more) {
      replies = ParseTerminalReplies(received);
      if (replies.attributes) break;
    }
    // Across midnight the difference is huge and the wait ends: the answers then count as
    // not given.
    if (clock.MillisecondsOfDay() - start >= kProbeWaitMs) break;
    GiveTimeSlice();
  }

  // The charset question's report comes first, the corner's after it.
  const std::size_t corner = measure ? 1 : 0;
  if (measure && !replies.cursor_reports.empty())
    DoorSession.CallerUtf8 = replies.cursor_reports[0].column == 2;
  DoorSession.CallerSixel = replies.sixel;
  int rows = replies.rows, columns = replies.columns;
  if ((rows <= 1 || columns <= 0) && replies.cursor_reports.size() > corner)
    rows = replies.cursor_reports[corner].row, columns = replies.cursor_reports[corner].column;
  if (rows > 1 && columns > 0) {
    DoorSession.CallerRows = static_cast<uint8_t>(std::min(rows, 255));
    DoorSession.CallerColumns = static_cast<uint8_t>(std::min(columns, 255));
  }
  SetCallerPixels(replies);
  const uint32_t now = clock.MillisecondsOfDay();
  for (char b : replies.other) CallerKeys().Feed(static_cast<uint8_t>(b), now);
}

}  // namespace door
