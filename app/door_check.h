// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `torban --check [CFGFILE] [DROPFILE]`: what a sysop runs as the BBS's user in the door
// directory before the first caller. It looks at everything the door will need, the way
// the door itself will (the same configuration choice, catalogue and program search), and
// says for each finding what to do.
#include <string>
#include <vector>

namespace app {

struct CheckFinding {
  bool ok = false;
  std::string text;
};

// words: the command line after "--check". A word whose name is a drop file's is the drop
// file; any other is the configuration file.
std::vector<CheckFinding> CheckDoor(const std::vector<std::string>& words);

}  // namespace app
