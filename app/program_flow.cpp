// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry and exit: the start-up order and the work directory.
#include "app/program_flow.h"

#include <string>
#include <vector>

#include "app/browser.h"
#include "app/catalogue.h"
#include "app/help_screens.h"
#include "app/notices.h"
#include "app/preview.h"
#include "app/work_paths.h"
#include "comm/uart_driver.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/sysop_notes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace app {

namespace {

constexpr char kStatusTitle[] = "\x11  Torban 2.0  \x10";
// How many names a run tries for its work directory: far more than nodes at once.
constexpr uint32_t kWorkDirectoryNames = 1000;

std::string PortDescription() {
  if (door::DoorSession.BaudRate == 0) return "";
  if (!door::DoorSession.UseFossil)
    return "COM " + door::HexWord(door::DoorSession.UartBase) + "," +
           door::NumText(door::DoorSession.UartIrq, 2);
  return "FOSSIL p=" + door::NumText(static_cast<uint16_t>(door::DoorSession.PortIndex), 2);
}

// The caller is told, the sysop's log says which directory, and the run ends in order (the
// exit hook is in place, and finds no work directory to remove).
[[noreturn]] void NoWorkDirectory(const std::string& reason) {
  ShowNotice("Cannot create work directory, report to sysop");
  LogEvent("Cannot create work directory " + WorkDirectory.str());
  door::TellSysop("Cannot create work directory (" + reason + ")");
  WorkDirectory = "";
  door::Pause(2);
  door::EndSession();
}

// Work directories that runs killed on the way (SIGKILL, a power cut) left behind: no live
// run holds them, so they are removed, and the log says which. One that a live run holds
// stays. The current directory is kept: removing a tree moves it.
void RemoveLeftoverWorkDirectories() {
  platform::Files& dos = *platform::TheMachine().files;
  std::vector<std::string> names;
  platform::FindData found;
  for (uint16_t r = dos.FindFirst(ProgramDirectory() + "$T$*.WRK", platform::kAttrDirectory, found);
       r == platform::kDosOk; r = dos.FindNext(found)) {
    if (!found.is_link && (found.Attribute() & platform::kAttrDirectory))
      names.push_back(found.name);
  }
  if (names.empty()) return;
  const std::string here = door::DirectoryOf("");
  for (const std::string& name : names) {
    if (!door::TakeLeftoverDirectory(ProgramDirectory() + name)) continue;
    door::PurgeDirectory(ProgramDirectory() + name);
    LogEvent("Removed leftover work directory " + name);
  }
  door::ChangeDirectory(here);
}

// The run's own directory: the first free name from the second of the day on, taken at
// once (the next start in the same second takes the next number). A name is the run's only
// when it made it, held for the run: one another node holds is never taken. A name that
// is free and still cannot be made (a read-only disk, no rights, no inodes) never will be.
void CreateWorkDirectory() {
  RemoveLeftoverWorkDirectories();
  const uint32_t first = door::ClockSeconds();
  for (uint32_t tried = 0; tried < kWorkDirectoryNames; ++tried) {
    WorkDirectory = ProgramDirectory() + "$T$" + std::to_string((first + tried) % 86400) + ".WRK";
    if (door::MakeOwnDirectory(WorkDirectory).Ok()) return;
    if (door::FileExists(WorkDirectory)) continue;  // taken: the next number
    // Free, yet refused: it never will be made, unless its holder gave it up just now.
    const platform::DosStatus made = door::MakeOwnDirectory(WorkDirectory);
    if (made.Ok()) return;
    if (!door::FileExists(WorkDirectory)) NoWorkDirectory(made.Reason());
  }
  NoWorkDirectory(ProgramDirectory() + " holds " + std::to_string(kWorkDirectoryNames) +
                  " $T$ work directories of live runs");
}

}  // namespace

void ExitCleanup() {
  for (uint16_t i = 1; i <= FileCount && i <= MaxFiles; ++i) {
    delete FileTable[i];
    FileTable[i] = nullptr;
  }
  if (!WorkDirectory.empty()) door::PurgeDirectory(WorkDirectory);
  LogEvent("Closing Torban");
  platform::TheMachine().system->Exit(0);
}

void TorbanMain() {
  comm::UartInit();
  door::DoorDefaults();
  door::DoorSession.InputBackground = 0;
  door::DoorSession.StatusTitle = kStatusTitle;
  LogPath = ProgramDirectory() + "TORBAN.LOG";
  door::SysopLog = LogEvent;
  door::DoorSession.SwapOptions = 599;
  door::DoorSession.StatusDuringChild = true;
  door::StartSession();
  door::DoorSession.StatusField = PortDescription();
  door::UpdateStatusLine();
  ShowTitle();
  ReadConfiguration();
  HelpFile = Anchored("TORBAN.HLP", HelpFile.kCapacity);
  LogEvent("Torban 2.0 (" + door::DoorSession.UserName.str() + ")");
  door::DoorSession.ExitHook = ExitCleanup;
  CreateWorkDirectory();
  PreviewCounter = 0;
  MainMenu();
  door::EndSession();
}

}  // namespace app
