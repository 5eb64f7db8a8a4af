// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A request from outside to end the door: SIGTERM (a BBS stopping the node) or SIGINT (an
// interrupt from a terminal). The handler only notes it; the door's watchdog acts on it and
// ends in order, and every host wait wakes for it: a released time slice, the wait for a
// child program (which ends the child first).
namespace platform::host {

// Installs the handlers (once); the door's watchdog asks StopRequested from then on.
void InstallStopSignals();
bool StopRequested();
// Readable from the moment a stop was requested: for polls that must end on it.
int StopDescriptor();

}  // namespace platform::host
