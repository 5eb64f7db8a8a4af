// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reasons for the sysop beside what the screens show: a line on the process's error output
// (a BBS's log, the terminal the door was started from; never the caller's line) and in the
// activity log, once the application has named its writer.
#include <string_view>

namespace door {

using SysopLogWriter = void (*)(std::string_view line);
extern SysopLogWriter SysopLog;

void TellSysop(std::string_view line);

}  // namespace door
