// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The help screens: the sysop's TORBAN.HLP when there is one, else the built-in help.

// Shows the help and waits for the closing key; the caller redraws its page.
void ShowHelp();
