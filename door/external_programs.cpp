// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/external_programs.h"

#include <cstring>

#include "comm/port.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session_record.h"
#include "door/status_line.h"
#include "exec/program_search.h"
#include "exec/swap_exec.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace door {

namespace {

// Builds command lines from the session's values and runs them as child programs, with the sysop's
// screen, the port and the caller's minutes looked after around each run. ExpandMacros fills in a
// line and FindOnPath can put a directory before its first word; RunProgram then splits it at the
// first blank and starts it, by swapping or directly. The 16-bit result carries a family in its
// high byte and a code in its low one, which ReportFailure and ProgramFailureReason turn into
// words.
constexpr std::size_t kMaxLine = 255;
constexpr char kBullet[] = " \xFE ";

// There is one buffer, so saves do not nest: RunProgram saves here too, and a screen saved before
// calling it is lost.
uint8_t SavedScreen[platform::kScreenBytes];

platform::Console& Local() {
  return *platform::TheMachine().console;
}

void LocalLine(std::string_view text) {
  Local().Write(text);
  Local().Write("\r\n");
}

// Looks at the low byte alone, so 0302h and 2 both give "File not found".
std::string DosErrorText(uint16_t result) {
  switch (result & 0xFF) {
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 5:
      return "Access denied";
    case 6:
      return "Not enough handles";
    case 8:
      return "Not enough memory";
    default:
      return std::to_string(result);
  }
}

// Exit codes (0-255) show nothing. 0302h shows as 3-2 with the DOS text behind it; a failure of
// another family shows its two numbers only. The pause keeps the lines readable before RunProgram
// puts the old screen back.
void ReportFailure(std::string_view program, std::string_view arguments, uint16_t result) {
  const bool dos = result >= exec::kSwapDosRefused && result <= (exec::kSwapDosRefused | 0xFF);
  if (!dos && result <= 0xFF) return;
  Local().GotoXY(1, 6);
  LocalLine("");
  LocalLine(std::string(kBullet) + "Called (" + std::string(program) + " " +
            std::string(arguments) + ")");
  std::string line = std::string(kBullet) + (dos ? "Dos Error " : "System Error ") +
                     "\xCD\xCD\x10 " + std::to_string(result / 256) + "-" +
                     std::to_string(result % 256);
  if (dos) line += ", " + DosErrorText(result);
  LocalLine(line);
  LocalLine("");
  Local().Present();
  Pause(5);
}

// A caller's name goes into command lines that are then searched for redirections, paths,
// command separators and the preview's "*F": none of those characters may come from the
// name, nor may it begin an option.
std::string SafeName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    // Compared unsigned: as a negative char, a letter from 80h up would fall below 20h and be
    // replaced.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F ||
        std::string_view("<>|&\"^\\/:*").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  // Only a leading hyphen could begin an option: "-Al" becomes "_Al", while "Jean-Luc" stays.
  if (!safe.empty() && safe[0] == '-') safe[0] = '_';
  return safe;
}

// A value from the caller is one word of a command line, however many blanks it holds (or
// none at all): outside the sysop's own quotes it is quoted.
std::string OneWord(std::string value, bool quoted, MacroTarget target) {
  if (target != MacroTarget::kCommandLine || quoted) return value;
  // An empty value is quoted as well, or the words after it would move up one place. SafeName has
  // already replaced double quotes, so none inside the value can end these early.
  if (!value.empty() && value.find_first_of(" \t") == std::string::npos) return value;
  return '"' + value + '"';
}

}  // namespace

void ExpandMacros(std::string& line, MacroTarget target) {
  // The added blank gives a "*" at the very end a character to look at: "A*" is read as "A* ",
  // copied whole, and loses the blank again after the loop.
  const std::string in = line + ' ';
  std::string out;
  bool quoted = false;  // inside double quotes the sysop wrote
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '*') {
      if (in[i] == '"') quoted = !quoted;
      out.push_back(in[i]);
      continue;
    }
    const char selector = platform::UpperAscii(in[i + 1]);
    switch (selector) {
      case '0':
        out += DoorSession.StatusTitle.str();
        break;
      case '1':
        out += OneWord(SafeName(DoorSession.FirstName), quoted, target);
        break;
      case '2':
        out += OneWord(SafeName(DoorSession.LastName), quoted, target);
        break;
      case 'B':
        out += std::to_string(uint32_t(DoorSession.BaudRate));
        break;
      case 'G':
        out += DoorSession.GraphicsMode == 1 ? "ASC" : "ANS";
        break;
      case 'L':
        out += std::to_string(uint32_t(DoorSession.LockedBaud));
        break;
      case 'N':
        out += NumText(DoorSession.NodeNumber, 0);
        break;
      case 'P':
        // PortIndex counts from 0, so COM1 gives 1 and a session without a port gives 0.
        out += std::to_string(DoorSession.PortIndex + 1);
        break;
      // An unknown pair is kept as written, so "*F" passes through for the preview. Both
      // characters are consumed: the second star of "**N" starts no macro.
      default:
        out.push_back(in[i]);
        out.push_back(in[i + 1]);
        break;
    }
    ++i;
  }
  out.pop_back();
  if (out.size() > kMaxLine) out.resize(kMaxLine);
  line = out;
}

// Keeps the cells only; the cursor and the window are the caller's to remember, as RunProgram
// does.
void SaveLocalScreen() {
  std::memcpy(SavedScreen, Local().ScreenMemory(), sizeof SavedScreen);
  ClearLocalScreen();
}

// Changes the screen memory only; the sysop sees it at the next Present.
void RestoreLocalScreen() {
  std::memcpy(Local().ScreenMemory(), SavedScreen, sizeof SavedScreen);
}

int SwapStatus(int kind, int, std::string_view program, std::string_view arguments) {
  // The test is for a capital "/C" anywhere in the arguments: "/C DIR" gets no shell heading.
  if (kind == 3 && arguments.find("/C") == std::string_view::npos) {
    LocalLine(std::string(kBullet) + "DOS Shell");
  }
  const char* medium = exec::SwapMedium == exec::kSwapMediumEms   ? "EMS Memory"
                       : exec::SwapMedium == exec::kSwapMediumXms ? "XMS Memory"
                                                                  : "Disk Swapfile";
  LocalLine(std::string(kBullet) + "Allocated " + medium);
  LocalLine(std::string(kBullet) + "Swapping " + std::string(program) + " " +
            std::string(arguments));
  // The sysop reads these while the child runs.
  Local().Present();
  return 0;
}

uint16_t RunProgram(std::string_view command_line) {
  platform::Console& local = Local();
  const uint32_t start = ClockSeconds();
  FlushOutput();
  // Read before SaveLocalScreen clears the screen, to put the cursor back afterwards.
  const int column = local.WhereX();
  const int row = local.WhereY();
  SaveLocalScreen();
  local.SetAttribute(kLightGrey);
  local.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  local.ClearWindow();
  if (DoorSession.StatusDuringChild) UpdateStatusLine();

  const std::size_t blank = command_line.find(' ');
  const std::string_view program = command_line.substr(0, blank);
  // Without this test a line of one word would be its own argument text, as npos + 1 wraps to 0.
  const std::string_view arguments =
      blank == std::string_view::npos ? std::string_view() : command_line.substr(blank + 1);
  // Given up before the child starts and taken again once it has ended, so that the child can use
  // the port itself.
  if (DoorSession.UseFossil) comm::PortRelease();
  uint16_t result = 0;
  if (DoorSession.SwapOptions != 0) {
    result = exec::SwapExec(program, arguments, DoorSession.SwapOptions);
  } else {
    LocalLine(std::string(kBullet) + "Executing " + std::string(program) + " " +
              std::string(arguments));
    local.Present();
    result = platform::TheMachine().runner->Execute(program, arguments);
    // Moves a DOS error into its own family, away from the exit codes: 2 becomes 0302h.
    if (result != 0) result = uint16_t(result + exec::kSwapDosRefused);
  }
  // Time spent in the child does not count as the caller being idle.
  DoorSession.IdleMinutes = 0;
  if (DoorSession.UseFossil) comm::PortReopen();
  // The child may have written over the sysop's terminal.
  local.Repaint();
  ReportFailure(program, arguments, result);

  RestoreLocalScreen();
  // The last row is left out of the window again, for the status line.
  local.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows - 1);
  local.GotoXY(column, row);
  // Whole minutes only: 59 seconds cost nothing, 150 seconds cost 2 minutes. The pause after a
  // failure counts too.
  const int32_t minutes = (int32_t(ClockSeconds()) - int32_t(start)) / 60;
  if (minutes > 0) {
    // Stops at 0: with 5 minutes left and 8 used, the unsigned field would otherwise wrap to
    // 65533.
    DoorSession.MinutesLeft =
        DoorSession.MinutesLeft < minutes ? 0 : uint16_t(DoorSession.MinutesLeft - minutes);
  }
  UpdateStatusLine();
  local.Present();
  FlushOutput();
  // Keys that arrived during the run must not answer the next prompt.
  PurgeInput();
  return result;
}

// The program's own error text comes first, as it tells more than a number; the result is
// explained only when there is none.
std::string ProgramFailureReason(std::string_view command_line, uint16_t result) {
  const std::string program(command_line.substr(0, command_line.find(' ')));
  const std::string said = platform::TheMachine().runner->ErrorText();
  if (!said.empty()) return program + ": " + said;
  const uint16_t family = result & 0xFF00;
  const uint16_t code = result & 0xFF;
  if (family == exec::kSwapDosRefused || family == exec::kSwapProgramSearch) {
    // A failed program search carries no DOS error of its own here and is treated as file not
    // found.
    const uint16_t error = family == exec::kSwapProgramSearch ? platform::kDosFileNotFound : code;
    const bool bare = program.find_first_of("\\/:") == std::string::npos;
    if (bare && error == platform::kDosFileNotFound) return program + ": not found along PATH";
    return platform::TheMachine().files->Explain(program, error);
  }
  if (result <= 0xFF) return program + " ended with exit code " + std::to_string(result);
  return program + ": could not be run (result " + HexWord(result) + "h)";
}

// Tries the first word as written, adding no extension, in each PATH directory in order. With
// "C:\BIN;D:\TOOLS", "ZIP.EXE A" becomes "D:\TOOLS\ZIP.EXE A" if only the second holds it; a word
// found nowhere leaves the line unchanged.
std::string FindOnPath(std::string_view line) {
  const std::string_view word = line.substr(0, line.find(' '));
  std::string path = exec::GetEnvValue("PATH");
  while (!path.empty()) {
    const std::size_t semicolon = path.find(';');
    std::string dir = path.substr(0, semicolon);
    // The last entry has no semicolon and must empty the path: npos + 1 is 0, which would keep the
    // same entry and loop forever.
    path = semicolon == std::string::npos ? std::string() : path.substr(semicolon + 1);
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    if (FileExists(dir + std::string(word))) return (dir + std::string(line)).substr(0, kMaxLine);
  }
  return std::string(line);
}

}  // namespace door
