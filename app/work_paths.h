// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the door keeps its files: its own directory and the work directory of this run.
#include <string>

#include "platform/bounded_string.h"

namespace app {

extern BoundedString<80> WorkDirectory;

// The program's own directory: drive, directory and a trailing backslash, upper-cased.
const std::string& ProgramDirectory();

}  // namespace app
