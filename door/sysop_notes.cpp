// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/sysop_notes.h"

#include "platform/machine.h"
#include "platform/system.h"

namespace door {

// Sends each line to the host system first, then to the log writer unless that is null.
SysopLogWriter SysopLog = nullptr;

void TellSysop(std::string_view line) {
  platform::TheMachine().system->TellSysop(line);
  if (SysopLog != nullptr) SysopLog(line);
}

}  // namespace door
