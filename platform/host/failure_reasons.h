// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reasons in the system's own words for a failure on a host path, for the sysop: which part
// of the path is missing, or who owns the part that refused and whom the door runs as.
#include <cstdint>
#include <string>

namespace platform::host {

std::string ExplainHostPath(const std::string& host_path, uint16_t dos_code);
// The name of the user the process runs as ("bbs"; the number when it has no name).
std::string ProcessUserName();

}  // namespace platform::host
