// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local console on a host terminal, and the local keyboard read from it.
//
// Where the console is shown (TORBAN_CONSOLE): a terminal device path, "none" (headless),
// or unset: the door's own standard input/output when both are terminals and the caller's
// port does not use them (decided by ChooseLocalTerminal once the drop file is read).
#include <poll.h>

#include <span>
#include <vector>

#include "platform/console.h"
#include "platform/host/child_wait.h"
#include "platform/keyboard.h"

namespace platform::host {

Console& HostConsole();
Keyboard& HostKeyboard();

// The sysop's keys while a child program runs that does not have the sysop's terminal: they
// go into the keyboard buffer as they come, and the sysop's hang-up key (Alt-H) ends the
// child at once, for the door to act on the key when the child has gone.
class SysopKeysWatch final : public ChildDuty {
 public:
  void Prepare(std::vector<pollfd>& fds) override;
  bool Serve(std::span<const pollfd> answered) override;
};

}  // namespace platform::host
