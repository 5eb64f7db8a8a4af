// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The help screens: the sysop's TORBAN.HLP when there is one, else the built-in help.

#include "platform/bounded_string.h"

namespace app {

// The sysop's help file: TORBAN.HLP in the directory the door started in, fixed at start-up
// (the previews change the current directory).
extern BoundedString<128> HelpFile;

// Shows the help and waits for the closing key; the caller redraws its page.
void ShowHelp();

}  // namespace app
