// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/work_paths.h"

#include "door/file_helpers.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace app {

// Empty until CreateWorkDirectory names it; ExitCleanup purges nothing while empty.
BoundedString<80> WorkDirectory;

const std::string& ProgramDirectory() {
  // Worked out once, at the first call.
  static const std::string directory =
      door::UpperCase(door::DirectoryOf(platform::TheMachine().system->ProgramPath()));
  return directory;
}

}  // namespace app
