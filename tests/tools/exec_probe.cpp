// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one outside program through RunProgram in a local session on the host machine, for
// the end-to-end tests of execution:
//   exec_probe DROPFILE
// with EXEC_PROBE_COMMAND the command line (its macros expanded), EXEC_PROBE_SWAP the swap
// options (default the door's), EXEC_PROBE_FILE a file placed in the line as a preview is
// placed in a transfer line ("*F", or at the end). The local screen shows a marker line before the
// program and "RESULT n" after it; a key ends the probe with the low byte of the result.
#include <cstdlib>
#include <string>

#include "app/preview.h"
#include "door/external_programs.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/host/host_machine.h"
#include "platform/machine.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  platform::host::InstallHostMachine(argc, argv);
  door::DoorDefaults();
  door::DoorSession.StatusTitle = "Exec Probe";
  door::DoorSession.StatusDuringChild = true;
  if (const char* swap = std::getenv("EXEC_PROBE_SWAP")) {
    door::DoorSession.SwapOptions = uint16_t(std::strtoul(swap, nullptr, 0));
  }
  door::StartSession();
  door::PrintLine("Door screen before the program");
  const char* command = std::getenv("EXEC_PROBE_COMMAND");
  std::string line = command ? command : "";
  door::ExpandMacros(line);
  if (const char* file = std::getenv("EXEC_PROBE_FILE")) line = app::AddPreviewPath(line, file);
  const uint16_t result = door::RunProgram(line);
  door::PrintLine("RESULT " + std::to_string(result));
  door::GetKey();
  platform::TheMachine().system->Exit(result & 0xFF);
}
