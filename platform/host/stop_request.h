// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Requests from outside to end the door: SIGTERM (a BBS stopping the node), SIGINT (an
// interrupt from a terminal) and SIGHUP (the caller's line hung up: a BBS that keeps the
// door's pty open tells the door of a hang-up so, and so does the kernel when the caller
// was on the door's controlling terminal). The handlers only note them; the door's watchdog
// acts on them and ends in order, and every host wait wakes for them: a released time slice,
// the wait for a child program (which ends the child first).
namespace platform::host {

// Installs the handlers (once); the door's watchdog asks StopRequested from then on.
void InstallStopSignals();
// The hang-up handler alone (once): installed by every line that opens, so that a hang-up
// is a lost line, never the signal's default end of the process.
void InstallHangUpSignal();
bool StopRequested();
// A SIGHUP came: every line is lost from then on, and a door with no line ends as on a stop.
bool HangUpSignalled();
// Readable from the moment a stop or a hang-up was signalled: for polls that must end on it.
int StopDescriptor();

}  // namespace platform::host
