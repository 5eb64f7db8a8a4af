// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace app {

// Program entry and exit.
[[noreturn]] void ExitCleanup();

// The program's main procedure; ends only through ExitCleanup or EndSession.
[[noreturn]] void TorbanMain();

}  // namespace app
