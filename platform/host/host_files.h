// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Linux implementation of the DOS file services.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform::host {

struct HostFilesSettings {
  std::array<std::string, 26> drives;    // host directory of each drive; empty: not mapped
  std::string working_directory;         // the host directory the current DOS directory starts at
  std::string share_directory;           // lock files of the sharing records; empty: none
  std::vector<std::string> environment;  // the host environment, "NAME=value"
};

// From the process: TORBAN_DRIVE_A .. TORBAN_DRIVE_Z (C: is "/" when unset), the working
// directory, TORBAN_SHARE_DIR (default /tmp/torban-share) and the environment.
HostFilesSettings HostFilesSettingsFromProcess();

std::unique_ptr<Files> MakeHostFiles(HostFilesSettings settings);

// The DOS error of a failed host file call. Refusals of the file system (permissions, no
// space or inodes) are access denied; a read-only file system is a write-protected disk; a
// failing device (EIO) is a critical error, the read or write fault of a transfer, a general
// failure elsewhere.
enum class HostCall { Other, Read, Write };
uint16_t DosErrorOf(int error, HostCall call = HostCall::Other);

}  // namespace platform::host
