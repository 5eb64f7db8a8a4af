// SPDX-License-Identifier: GPL-3.0-or-later
// The session's start-up: defaults, the command line, the choice of drop-file reader, the
// local screen and port at start.
#include "door/session.h"

#include <string>

#include "comm/port.h"
#include "door/caller_keys.h"
#include "door/caller_screen_size.h"
#include "door/drop_files.h"
#include "door/external_programs.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/status_line.h"
#include "door/sysop_console.h"
#include "door/sysop_notes.h"
#include "door/terminal_probe.h"
#include "exec/program_search.h"
#include "exec/swap_exec.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace door {

namespace {

platform::Console& Local() {
  return *platform::TheMachine().console;
}

constexpr char kBar = '\xB3';

// The local console may now be shown where it does not share a terminal with the caller.
void ChooseLocalTerminal() {
  // A speed of 0 marks a local session, passed on as port -1.
  Local().ChooseLocalTerminal(DoorSession.BaudRate > 0 ? DoorSession.PortIndex : -1);
}

// A start-up failure: one line on the local screen (no caller is connected yet), and for
// a sysop who watches no screen the same line with its reason.
[[noreturn]] void StartupFailure(std::string_view line, uint16_t code, std::string_view reason) {
  ChooseLocalTerminal();
  Local().Write(line);
  Local().Write("\n\r");
  TellSysop(std::string(line) + " (" + std::string(reason) + ")");
  Pause(3);
  DoorExit(code);
}

bool RemoteOnlyNode() {
  const std::string value = UpperCase(exec::GetEnvValue("TORBAN_REMOTE_ONLY"));
  return !value.empty() && value != "0" && value != "NO";
}

std::string PortProblem() {
  return platform::TheMachine().system->LineProblem(DoorSession.PortIndex + 1);
}

// Centres the title in 20 columns, with the odd blank on the left: 5 characters get 8 blanks
// before and 7 after. Titles of 21 or 22 characters get no padding and widen the result; longer
// ones are cut to 22.
std::string CentredTitle(std::string_view title) {
  const int n = static_cast<int>(title.size());
  const int left = 10 - n / 2;
  const int right = 10 - (n + 1) / 2;
  std::string text(left > 0 ? left : 0, ' ');
  text += title.substr(0, 22);
  text.append(right > 0 ? right : 0, ' ');
  return text;
}

// The "/I:base,irq[,speed]" switch (already upper-cased).
void ReadPortSwitch(std::string_view text) {
  text = text.substr(0, 20);
  const std::size_t comma = text.find(',');
  const bool table = text.size() <= 3 || comma == std::string_view::npos;
  if (table) {
    // "/I", "/I:" or a base without an interrupt line: the standard address of the port.
    const uint16_t port = DoorSession.PortNumber;
    DoorSession.UartBase = port >= 1 && port <= 4 ? comm::DefaultPortTable[port - 1].base : 0;
    DoorSession.UartIrq = port >= 1 && port <= 4 ? comm::DefaultPortTable[port - 1].irq : 0;
    return;
  }
  DoorSession.UartBase = HexValue(text.substr(3, comma - 3));
  const std::string_view rest = text.substr(comma + 1);
  DoorSession.UartIrq = static_cast<uint8_t>(DecValue(rest));
  const std::size_t second = rest.find(',');
  if (second != std::string_view::npos && DoorSession.BaudRate > 0)
    DoorSession.BaudRate = DecValue(rest.substr(second + 1));
}

}  // namespace

void DoorDefaults() {
  DoorSession = DoorSessionRecord{};
  CallerKeys().Reset();
  DoorSession.VideoSegment = Local().VideoMode() > 3 ? 0xB000 : 0xB800;
  DoorSession.LastMinuteTick = ClockSeconds();
  DetectMultitasker();
  exec::ExecStatusHook = SwapStatus;
  comm::PortAttach(DoorSession, CheckCarrier);
  ScreenAttach({.watchdog = CheckCarrier, .sysop_key = SysopKey, .status_line = UpdateStatusLine});
}

void StartSession() {
  platform::System& system = *platform::TheMachine().system;
  const std::string drop_file = system.Parameter(1);
  const std::string port_switch = UpperCase(system.Parameter(2));
  const bool own_driver = port_switch == "/I" || port_switch.starts_with("/I:");

  if (own_driver) {
    ReadDropFile(drop_file);
    DoorSession.SwapOptions = 0;
    DoorSession.UseFossil = false;
    ReadPortSwitch(port_switch);
  }
  Local().SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows - 1);
  ClearLocalScreen();
  if (!own_driver) {
    if (drop_file.empty())
      StartupFailure("Missing drop file.", platform::kExitDropFileMissing,
                     "the BBS named none: torban DROPFILE [/I[:base,irq[,speed]]] [CFGFILE]");
    ReadDropFile(drop_file);
  }
  DoorSession.PortNumber = static_cast<uint16_t>(DoorSession.PortIndex + 1);
  // Some hosts write a local drop file for a remote caller (Synchronet's DOOR32.SYS on
  // standard I/O): the caller would get the sysop's screen and the local download, which
  // copies into any directory typed. A node set so takes remote callers only.
  if (DoorSession.BaudRate == 0 && RemoteOnlyNode())
    StartupFailure("This node takes remote callers only.", platform::kExitPortUnavailable,
                   "TORBAN_REMOTE_ONLY is set and " + DoorSession.DropFilePath.str() +
                       " names a local session: let the BBS hand the caller over (DOOR32.SYS "
                       "with a socket, or DOOR.SYS on standard I/O)");

  std::string speed;
  if (DoorSession.BaudRate > 0) {
    speed = std::to_string(DoorSession.BaudRate);
    if (speed.size() < 5) speed.insert(0, 5 - speed.size(), ' ');
  } else {
    DoorSession.UseFossil = true;
    speed = "Local";
    DoorSession.PortIndex = -1;
  }
  ChooseLocalTerminal();

  std::string status = " ";
  status += static_cast<char>(48 + DoorSession.NodeNumber);
  status += kBar;
  status += PadRight(DoorSession.UserName, 24);
  status += kBar;
  status += speed;
  status += kBar;
  status += CentredTitle(DoorSession.StatusTitle);
  status += kBar;
  DoorSession.StatusText = status;

  if (DoorSession.BaudRate > 0 && !comm::PortOpen())
    StartupFailure("Fossil Driver not loaded or requested port is unavailable",
                   platform::kExitPortUnavailable, PortProblem());
  ClearLocalScreen();
  UpdateStatusLine();
  ProbeCallerTerminal();
  TellCallerScreenSize();
}

void ReadDropFile(std::string_view path) {
  DoorSession.DropFilePath = UpperCase(path);
  const std::string_view name = DoorSession.DropFilePath;
  const auto cannot_open = [name](const std::string& reason) {
    StartupFailure("Cannot open \"" + std::string(name) + "\".", platform::kExitDropFileUnopened,
                   reason);
  };
  const platform::DosStatus readable =
      name.empty() ? platform::DosStatus::Failure(platform::kDosFileNotFound, "no drop file named")
                   : ReadableFile(name);
  if (!readable.Ok()) cannot_open(readable.Reason());
  const DropFileKind kind = DropFileKindOf(name);
  if (kind == DropFileKind::Unknown)
    StartupFailure("Unknown type of drop file.", platform::kExitDropFileUnknown,
                   std::string(name) +
                       ": the name must be DORINFOn.DEF, EXITINFO.BBS, DOOR.SYS or DOOR32.SYS");
  const platform::DosResult<DropFile> read = ReadDropFileOfKind(kind, name);
  // A short record is a read error of the run-time, which ends the program.
  if (read.Error() == platform::kDosReadFault) DoorExit(platform::kExitReadError);
  // There but unreadable (a directory, no read permission) is no drop file either.
  if (!read.Ok())
    cannot_open(read.Reason().empty() ? platform::TheMachine().files->Explain(name, read.Error())
                                      : read.Reason());
  ApplyDropFile(read.Value());
  DoorSession.PortNumber = static_cast<uint16_t>(DoorSession.PortIndex + 1);
}

void ApplyDropFile(const DropFile& drop) {
  if (drop.PortIndex) DoorSession.PortIndex = *drop.PortIndex;
  if (drop.BaudRate) DoorSession.BaudRate = *drop.BaudRate;
  if (drop.LockedBaud) DoorSession.LockedBaud = *drop.LockedBaud;
  if (drop.NodeNumber) DoorSession.NodeNumber = *drop.NodeNumber;
  if (drop.MinutesLeft) DoorSession.MinutesLeft = *drop.MinutesLeft;
  if (drop.GraphicsMode) DoorSession.GraphicsMode = *drop.GraphicsMode;
  if (drop.Name) {
    DoorSession.UserName = drop.Name->user;
    DoorSession.FirstName = drop.Name->first;
    DoorSession.LastName = drop.Name->last;
  }
  if (drop.Line)
    platform::TheMachine().system->UseHandedLine(1, drop.Line->handle, drop.Line->telnet);
}

// Characters that are not hex digits are skipped, so "$3F8" and "3F8h" both give 0x3F8. Beyond
// four digits only the low 16 bits remain: "123F8" gives 0x23F8. Empty text gives 0.
uint16_t HexValue(std::string_view text) {
  uint16_t value = 0;
  for (char c : UpperCase(text)) {
    if (c >= '0' && c <= '9')
      value = static_cast<uint16_t>(value * 16 + (c - '0'));
    else if (c >= 'A' && c <= 'F')
      value = static_cast<uint16_t>(value * 16 + (c - 'A' + 10));
  }
  return value;
}

// Takes an optional sign and the digits after it, stopping at the first other character: "5,19200"
// gives 5. Empty text or a leading blank gives 0.
int32_t DecValue(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned, so too many digits wrap around instead of causing signed overflow; negation below
  // also stays unsigned, which lets -2147483648 through.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace door
