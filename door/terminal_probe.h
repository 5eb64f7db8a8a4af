// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the caller's terminal can do, asked of the terminal once at start-up: whether it
// shows UTF-8 or code page 437 (by how far one two-byte UTF-8 character moves its cursor),
// whether it shows sixel graphics, and the size of its text area and of a cell in pixels.
#include <string>
#include <string_view>
#include <vector>

namespace door {

// How long the start-up waits for the terminal's answers.
inline constexpr unsigned kProbeWaitMs = 500;

struct CursorReport {
  int row = 0;
  int column = 0;
};

struct TerminalReplies {
  std::vector<CursorReport> cursor_reports;  // in the order they came
  bool attributes = false;  // the device attributes came (the last answer asked for)
  bool sixel = false;       // they, or SyncTERM's own, list sixel graphics
  int pixel_width = 0;      // text area in pixels; 0: not reported
  int pixel_height = 0;
  int rows = 0;  // text area in cells; 0: not reported
  int columns = 0;
  int cell_width = 0;  // one cell in pixels; 0: not reported
  int cell_height = 0;
  int graphics_width = 0;  // the area sixel graphics may cover; 0: not reported
  int graphics_height = 0;
  std::string other;  // every byte that is no answer: what the caller typed meanwhile
};

// The answers found in the bytes received; a sequence cut off at the end stays in other.
TerminalReplies ParseTerminalReplies(std::string_view bytes);

// Sets the session's terminal fields from TORBAN_CALLER_CHARSET and, for an ANSI caller,
// from the terminal's answers. Keys typed meanwhile are kept for the door.
void ProbeCallerTerminal();

}  // namespace door
