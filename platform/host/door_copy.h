// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installed program (/usr/lib/torban/torban, or its link on PATH) is no door: a door
// runs from a directory of its own, which holds its programs, background and configuration. Started
// as the installed program, the door hands over to the copy in the current directory when
// there is one, or says what to do.

namespace platform::host {

// Returns when this program is a door directory's own copy. Otherwise runs the current
// directory's `torban` with the same arguments, or, when there is none, says on stderr what
// to do and ends with exit code 1.
void RunFromDoorDirectory(char** argv);

}  // namespace platform::host
