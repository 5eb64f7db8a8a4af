// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drop files a BBS writes for the door: DORINFOn.DEF, EXITINFO.BBS (with DORINFO1.DEF
// beside it), DOOR.SYS and DOOR32.SYS. Each reader gives what its file says as a value; the
// session takes it over in one place (ApplyDropFile).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_result.h"

namespace door {

// The caller's name whole and in its parts.
struct CallerName {
  std::string user;
  std::string first;
  std::string last;
};

// Where a name of one word goes when it is split at its first space.
enum class OneWordName { First, Last };
CallerName SplitName(std::string_view name, OneWordName one_word);

// What a drop file tells. A field the file does not give is empty and leaves the session's
// value as it was.
struct DropFile {
  std::optional<int16_t> PortIndex;  // 0 for COM1, -1 no port
  std::optional<int32_t> BaudRate;   // 0 a local session
  std::optional<int32_t> LockedBaud;
  std::optional<uint8_t> NodeNumber;
  std::optional<uint16_t> MinutesLeft;
  std::optional<uint8_t> GraphicsMode;  // 1 plain ASCII, 2 ANSI
  std::optional<CallerName> Name;
  // The caller's line as the BBS hands it over already open (DOOR32.SYS).
  struct HandedLine {
    int32_t handle = -1;
    bool telnet = false;
  };
  std::optional<HandedLine> Line;
};

// The kinds, told by the file's name.
enum class DropFileKind { Dorinfo, Exitinfo, DoorSys, Door32Sys, Unknown };
DropFileKind DropFileKindOf(std::string_view path);

// Each fails with the DOS error of opening the file, or kDosReadFault for a record shorter
// than its kind's.
platform::DosResult<DropFile> ReadDorinfo(std::string_view path);
platform::DosResult<DropFile> ReadExitinfo(std::string_view path);
platform::DosResult<DropFile> ReadDoorSys(std::string_view path);
platform::DosResult<DropFile> ReadDoor32Sys(std::string_view path);
// The reader of the path's kind (Unknown reads nothing and fails with kDosInvalidFunction).
platform::DosResult<DropFile> ReadDropFileOfKind(DropFileKind kind, std::string_view path);

}  // namespace door
