// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running outside programs around the session, and the command-line macros.
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// Runs the program named by the first word of the command line with the rest as its
// argument text. Result: 0-255 the child's exit code; 0300h + DOS error when DOS refused the
// start; any other value is a swap-execution failure code.
uint16_t RunProgram(std::string_view command_line);
// Why a program run by RunProgram with this result failed, in words for the sysop's log:
// what the program itself said on its error output, or why it could not be started.
std::string ProgramFailureReason(std::string_view command_line, uint16_t result);
// The swap execution's status hook: shows what is about to run. Always 0.
int SwapStatus(int kind, int options, std::string_view program, std::string_view arguments);
// Where an expanded line goes. A command line is split into words later, so a value from
// the caller is kept one word there; a path is not split.
enum class MacroTarget { kCommandLine, kPath };
// Replaces the macros in place; the result is at most 255 characters.
void ExpandMacros(std::string& line, MacroTarget target = MacroTarget::kCommandLine);
std::string FindOnPath(std::string_view line);
void SaveLocalScreen();
void RestoreLocalScreen();

}  // namespace door
