// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command file ZEMBRAL.CMD: one command per line, run in order. nARRANGE chooses the
// grid, REDRAW arranges the pictures on the background, WRITE saves the result, ESC ends
// (lines after it are not read).
#include <string>
#include <string_view>
#include <vector>

#include "zembral/layout.h"

namespace zembral {

enum class CommandKind { kArrange, kRedraw, kWrite, kEsc };

struct Command {
  CommandKind kind;
  Grid grid;  // for kArrange
  bool operator==(const Command&) const = default;
};

struct CommandList {
  std::vector<Command> commands;
  std::string error;  // empty when the whole file was understood
};

// Lines end in CR LF or LF; blanks around a command and empty lines are ignored, case does
// not matter, a DOS end-of-file byte (1Ah) ends the text.
CommandList ParseCommands(std::string_view text);

}  // namespace zembral
