// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace door {

// The caller's screen size in the session (CallerColumns, CallerRows): what the line tells
// (a telnet peer's window, a pseudo-terminal's window size) whenever it tells one, else what
// the terminal answered at start-up, else 80x25.

// The least screen every screen of the door fits: its rows 1-24 (the 25th is the sysop's
// status line, never drawn on the caller's screen).
inline constexpr unsigned kLeastCallerColumns = 80;
inline constexpr unsigned kLeastCallerRows = 24;

// Takes the line's size into the session; true when the session's size changed.
bool FollowCallerScreen();

// At start: the sysop's screen tells the size, and a caller whose screen is smaller than
// the door's screens is told, on one line, the size they need.
void TellCallerScreenSize();

}  // namespace door
