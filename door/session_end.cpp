// SPDX-License-Identifier: GPL-3.0-or-later
// The one way out of the door.
#include "door/session_end.h"

#include "comm/port.h"
#include "door/colours.h"
#include "door/screen_io.h"
#include "door/session_record.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace door {

namespace {

// EndSession tidies the local screen and the port, then goes on through DoorExit, so both ways out
// run the exit hook.
platform::Console& Local() {
  return *platform::TheMachine().console;
}

}  // namespace

void EndSession() {
  Local().SetAttribute(kWhite);
  FlushOutput();
  Pause(1);
  Local().SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  Local().ClearWindow();
  comm::PortRelease();
  DoorExit(DoorSession.ExitLevel);
}

void DoorExit(uint16_t code) {
  // Stored before the hook runs, so the hook can read the final code in the record.
  DoorSession.ExitLevel = code;
  if (DoorSession.ExitHook != nullptr) DoorSession.ExitHook();
  platform::TheMachine().system->Exit(code);
}

}  // namespace door
