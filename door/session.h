// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session: its start-up (defaults, the command line, the drop file, the local screen and
// the port) over the record and the way out, which it brings along for the door's users.
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/uart_driver.h"  // DefaultPortTable
#include "door/drop_files.h"
#include "door/session_end.h"
#include "door/session_record.h"

namespace door {

void DoorDefaults();
void StartSession();
// Reads the drop file of the path's kind into the session; a file that is missing or of no
// known kind ends the start-up.
void ReadDropFile(std::string_view path);
void ApplyDropFile(const DropFile& drop);

uint16_t HexValue(std::string_view text);
int32_t DecValue(std::string_view text);

}  // namespace door
