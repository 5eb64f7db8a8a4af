// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Program entry and exit.
[[noreturn]] void ExitCleanup();

// The program's main procedure; ends only through ExitCleanup or EndSession.
[[noreturn]] void TorbanMain();
