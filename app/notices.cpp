// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/notices.h"

#include <cstdint>
#include <string>

#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace app {

// Writes the activity log and the screen lines shared by the menus. LogEvent does nothing while
// LogPath is empty. The screen functions leave their last colour set, so callers choose their own
// afterwards.
BoundedString<128> LogPath;

namespace {

// The log is code page 437 text that sysops read with tail or less on a terminal, and much
// of it comes from outside (names, typed text, file names). Every control character is
// written as cat -v shows it, so nothing in the log can drive that terminal: C0 and DEL
// ("^[", "^?"), and C1 in the only form a UTF-8 terminal acts on, the two bytes C2h 80h-9Fh
// ("M-^["). A lone byte 80h-9Fh stays: in code page 437 it is a letter (Ç, ü, é), and
// UTF-8 never reads it as a control.
std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += "M-^";
      shown += static_cast<char>((next - 0x80) + '@');
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += '^';
      shown += static_cast<char>(byte == 0x7F ? '?' : byte + '@');
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

}  // namespace

void LogEvent(std::string_view text) {
  if (LogPath.empty()) return;
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const platform::DosDateTime now = platform::TheMachine().clock->Now();
  const int month = now.month >= 1 && now.month <= 12 ? now.month : 1;
  std::string line = "> " + door::NumText(now.day, 2) + "-" +
                     std::string(kMonths + 3 * month - 3, 3) + " " + door::NumText(now.hours, 2) +
                     ":" + door::NumText(now.minutes, 2) + ":" + door::NumText(now.seconds, 2) +
                     " TB" + door::NumText(door::DoorSession.NodeNumber, 2) + " ";
  line += VisibleText(text);
  if (line.size() > 255) line.resize(255);
  door::AppendLine(LogPath, line);
}

void ShowNotice(std::string_view text) {
  door::SetColour(door::kWhite);
  door::Print(" \xFE ");
  door::SetColour(door::kYellow);
  door::PrintLine(text);
}

void ShowTitle() {
  platform::TheMachine().console->SetAttribute(door::kLightGrey);
  door::SetColour(door::kWhite);
  door::ClearScreen();
  door::PrintLine("Torban 2.0, Quick graphic file previewer");
  ShowRule();
}

void ShowRule() {
  door::SetColour(door::kRed);
  door::PrintLine(std::string(79, door::DoorSession.GraphicsMode == 1 ? '-' : '\xC4'));
}

}  // namespace app
