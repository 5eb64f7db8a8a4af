// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry and exit: the start-up order and the work directory.
#include "app/program_flow.h"

#include <string>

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
#include "platform/machine.h"
#include "platform/system.h"

namespace {

constexpr char kStatusTitle[] = "\x11  Torban 2.0  \x10";
// How long the work directory may keep failing before the run gives up.
constexpr uint32_t kWorkDirectoryPatience = 60;

std::string PortDescription() {
  if (DoorSession.BaudRate == 0) return "";
  if (!DoorSession.UseFossil)
    return "COM " + HexWord(DoorSession.UartBase) + "," + NumText(DoorSession.UartIrq, 2);
  return "FOSSIL p=" + NumText(static_cast<uint16_t>(DoorSession.PortIndex), 2);
}

// The caller is told, the sysop's log says which directory, and the run ends in order (the
// exit hook is in place, and finds no work directory to remove).
[[noreturn]] void NoWorkDirectory(const std::string& reason) {
  ShowNotice("Cannot create work directory, report to sysop");
  LogEvent("Cannot create work directory " + WorkDirectory.str());
  TellSysop("Cannot create work directory (" + reason + ")");
  WorkDirectory = "";
  Pause(2);
  EndSession();
}

// A name is the run's only when its own MakeDirectory made it: one another node holds, or
// one a run that died left behind, is never taken. A name in use can only be had once the
// clock moves on; a name that is free and still cannot be made (a read-only disk, no
// rights, no inodes) never will be.
void CreateWorkDirectory() {
  const uint32_t first = ClockSeconds();
  for (;;) {
    const uint32_t now = ClockSeconds();
    WorkDirectory = ProgramDirectory() + "$T$" + std::to_string(now) + ".WRK";
    if (MakeDirectory(WorkDirectory)) return;
    if (!FileExists(WorkDirectory)) {
      // Free, yet refused: it never will be made, unless its holder gave it up just now.
      const platform::DosStatus made = MakeDirectoryResult(WorkDirectory);
      if (made.Ok()) return;
      if (!FileExists(WorkDirectory)) NoWorkDirectory(made.Reason());
    }
    // Every name taken for a whole minute: the door directory is full of leftovers.
    if ((now + 86400 - first) % 86400 >= kWorkDirectoryPatience)
      NoWorkDirectory(ProgramDirectory() +
                      " holds a $T$ work directory for every second of a "
                      "minute: remove the leftovers of ended runs");
    GiveTimeSlice();
  }
}

}  // namespace

void ExitCleanup() {
  for (uint16_t i = 1; i <= FileCount && i <= MaxFiles; ++i) {
    delete FileTable[i];
    FileTable[i] = nullptr;
  }
  if (!WorkDirectory.empty()) PurgeDirectory(WorkDirectory);
  LogEvent("Closing Torban");
  platform::TheMachine().system->Exit(0);
}

void TorbanMain() {
  UartInit();
  DoorDefaults();
  DoorSession.InputBackground = 0;
  DoorSession.StatusTitle = kStatusTitle;
  LogPath = ProgramDirectory() + "TORBAN.LOG";
  SysopLog = LogEvent;
  DoorSession.SwapOptions = 599;
  DoorSession.StatusDuringChild = true;
  StartSession();
  DoorSession.StatusField = PortDescription();
  UpdateStatusLine();
  ShowTitle();
  ReadConfiguration();
  HelpFile = Anchored("TORBAN.HLP", HelpFile.kCapacity);
  LogEvent("Torban 2.0 (" + DoorSession.UserName.str() + ")");
  DoorSession.ExitHook = ExitCleanup;
  CreateWorkDirectory();
  PreviewCounter = 0;
  MainMenu();
  EndSession();
}
