// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session record: the one process-wide description of the caller and the session,
// filled by the start-up defaults, the command line and the drop file.
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/port.h"
#include "comm/uart_driver.h"  // DefaultPortTable
#include "door/drop_files.h"
#include "platform/bounded_string.h"

using ExitRoutine = void (*)();

struct DoorSessionRecord : PortLine {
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

void DoorDefaults();
void StartSession();
// Reads the drop file of the path's kind into the session; a file that is missing or of no
// known kind ends the start-up.
void ReadDropFile(std::string_view path);
void ApplyDropFile(const DropFile& drop);
[[noreturn]] void EndSession();
[[noreturn]] void DoorExit(uint16_t code);

uint16_t HexValue(std::string_view text);
int32_t DecValue(std::string_view text);
std::string PadRight(std::string_view text, std::size_t width);
