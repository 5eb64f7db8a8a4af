// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Program entry and exit, the activity log and the title and notice lines.
#include <string>
#include <string_view>

#include "platform/bounded_string.h"

extern BoundedString<128> LogPath;
extern BoundedString<80> WorkDirectory;

// The program's own directory: drive, directory and a trailing backslash, upper-cased.
const std::string& ProgramDirectory();

void LogEvent(std::string_view text);
void ShowNotice(std::string_view text);
void ShowTitle();
void ShowRule();
[[noreturn]] void ExitCleanup();

// The program's main procedure; ends only through ExitCleanup or EndSession.
[[noreturn]] void TorbanMain();
