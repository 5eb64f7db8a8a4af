// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local console on a host terminal, and the local keyboard read from it.
//
// Where the console is shown (TORBAN_CONSOLE): a terminal device path, "none" (headless),
// or unset: the door's own standard input/output when both are terminals and the caller's
// port does not use them (decided by ChooseLocalTerminal once the drop file is read).
#include "platform/console.h"
#include "platform/keyboard.h"

namespace platform::host {

Console& HostConsole();
Keyboard& HostKeyboard();

}  // namespace platform::host
