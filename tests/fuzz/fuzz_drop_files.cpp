// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as DORINFO1.DEF, DOOR.SYS, DOOR32.SYS or EXITINFO.BBS: the readers never crash, and
// what they store stays within the session record's fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/drop_files.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fake_system.h"
#include "tests/fakes/host_drive_files.h"

namespace {

// Feeds the same bytes to four drop-file readers in turn, through fakes plugged into the global
// machine. A round resets the session record, writes the bytes as a file on the fake C: drive,
// applies what the reader returned if it succeeded, and checks the record's fields. A broken rule
// ends in abort.
struct Machine {
  Machine() {
    platform::Machine& m = platform::TheMachine();
    m.console = &console;
    m.keyboard = &keyboard;
    m.clock = &clock;
    m.system = &system;
    m.files = &files;
  }
  FakeConsole console;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeSystem system;
  HostDriveFiles files;
};

void Apply(const platform::DosResult<door::DropFile>& read) {
  if (read.Ok()) door::ApplyDropFile(read.Value());
}

void Check() {
  if (door::DoorSession.UserName.size() > 80 || door::DoorSession.FirstName.size() > 80 ||
      door::DoorSession.LastName.size() > 80 ||
      (door::DoorSession.GraphicsMode != 1 && door::DoorSession.GraphicsMode != 2))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static because the global machine keeps pointers to its members, which must stay valid from
  // one input to the next.
  static Machine machine;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Without a reset before each reader, a value stored in an earlier round or input could be
  // blamed on the wrong reader.
  door::DoorDefaults();
  machine.files.WriteHostFile("DORINFO1.DEF", bytes);
  Apply(door::ReadDorinfo("C:\\DORINFO1.DEF"));
  Check();
  door::DoorDefaults();
  machine.files.WriteHostFile("DOOR.SYS", bytes);
  Apply(door::ReadDoorSys("C:\\DOOR.SYS"));
  Check();
  door::DoorDefaults();
  machine.files.WriteHostFile("DOOR32.SYS", bytes);
  Apply(door::ReadDoor32Sys("C:\\DOOR32.SYS"));
  Check();
  door::DoorDefaults();
  machine.files.WriteHostFile("EXITINFO.BBS", bytes);
  const platform::DosResult<door::DropFile> exitinfo = door::ReadExitinfo("C:\\EXITINFO.BBS");
  // A read fault is accepted for inputs up to 1867 bytes; other errors pass at any length.
  if (exitinfo.Error() == platform::kDosReadFault && size >= 1868) std::abort();
  Apply(exitinfo);
  Check();
  return 0;
}
