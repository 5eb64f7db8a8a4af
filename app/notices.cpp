// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/notices.h"

#include <string>

#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"

// Writes the activity log and the screen lines shared by the menus. LogEvent does nothing while
// LogPath is empty. The screen functions leave their last colour set, so callers choose their own
// afterwards.
BoundedString<128> LogPath;

void LogEvent(std::string_view text) {
  if (LogPath.empty()) return;
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const platform::DosDateTime now = platform::TheMachine().clock->Now();
  // A month outside 1 to 12 counts as January, which keeps the lookup inside kMonths; March gives
  // offset 6, "Mar".
  const int month = now.month >= 1 && now.month <= 12 ? now.month : 1;
  std::string line = "> " + NumText(now.day, 2) + "-" + std::string(kMonths + 3 * month - 3, 3) +
                     " " + NumText(now.hours, 2) + ":" + NumText(now.minutes, 2) + ":" +
                     NumText(now.seconds, 2) + " TB" + NumText(DoorSession.NodeNumber, 2) + " ";
  line += text;
  if (line.size() > 255) line.resize(255);
  AppendLine(LogPath, line);
}

void ShowNotice(std::string_view text) {
  SetColour(15);
  Print(" \xFE ");
  SetColour(14);
  PrintLine(text);
}

void ShowTitle() {
  platform::TheMachine().console->SetAttribute(7);
  SetColour(15);
  ClearScreen();
  PrintLine("Torban 2.0, Quick graphic file previewer");
  ShowRule();
}

void ShowRule() {
  SetColour(4);
  // Mode 1 gets plain hyphens, other modes the line-drawing character.
  PrintLine(std::string(79, DoorSession.GraphicsMode == 1 ? '-' : '\xC4'));
}
