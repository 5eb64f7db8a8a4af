// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session record: the one process-wide description of the caller and the session,
// filled by the start-up defaults, the command line and the drop file. Every part of the
// door reads it; it depends on nothing of the door.
#include <cstdint>

#include "comm/port.h"
#include "platform/bounded_string.h"

namespace door {

using ExitRoutine = void (*)();

struct DoorSessionRecord : comm::PortLine {
  BoundedString<80> UserName = "Unknown";
  BoundedString<80> FirstName;
  BoundedString<80> LastName;
  uint8_t GraphicsMode = 2;  // 1 plain ASCII, 2 ANSI
  uint16_t MinutesLeft = 30;
  uint8_t NodeNumber = 0;
  BoundedString<100> DropFilePath;
  BoundedString<35> StatusTitle;
  BoundedString<60> StatusText;
  BoundedString<12> StatusField;
  uint16_t VideoSegment = 0xB800;
  uint16_t SwapOptions = 599;
  uint16_t ExitLevel = 0;
  ExitRoutine ExitHook = nullptr;
  uint32_t LastMinuteTick = 0;
  uint16_t IdleMinutes = 0;
  uint8_t IdleLimit = 5;
  bool WatchdogsOn = true;
  bool ChatAllowed = true;
  bool StatusDuringChild = false;
  uint8_t InputBackground = 1;
  uint8_t KeyPollLimit = 5;
  uint8_t MultitaskerKind = 0;
  BoundedString<2> MultitaskerCode;
  // What the caller's terminal can do, found at start-up (door/terminal_probe).
  bool CallerUtf8 = false;      // shows UTF-8, not code page 437
  bool CallerSixel = false;     // shows sixel graphics
  uint8_t CallerCellWidth = 0;  // one character cell in pixels; 0: not reported
  uint8_t CallerCellHeight = 0;
  uint16_t CallerGraphicsWidth = 0;  // the most sixel graphics may cover; 0: not reported
  uint16_t CallerGraphicsHeight = 0;
  uint8_t CallerRows = 25;  // its text area in cells
  uint8_t CallerColumns = 80;
};

extern DoorSessionRecord DoorSession;

}  // namespace door
