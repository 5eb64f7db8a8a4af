// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way out of the door: the local screen given back, the port released, the exit
// hook run and the exit code handed to the host.
#include <cstdint>

namespace door {

// Ends the session with the record's exit level.
[[noreturn]] void EndSession();
// Exits at once with code (start-up failures, before there is a session to end).
[[noreturn]] void DoorExit(uint16_t code);

}  // namespace door
