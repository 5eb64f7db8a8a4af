// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The codes the program ends with (System::Exit). DOS keeps their low 8 bits, so 1002
// reaches the BBS as error level 234.
#include <cstdint>

namespace platform {

inline constexpr uint16_t ExitCarrierLost = 1001;
inline constexpr uint16_t ExitPortUnavailable = 1002;
inline constexpr uint16_t ExitDropFileMissing = 1004;
inline constexpr uint16_t ExitDropFileUnopened = 1005;
inline constexpr uint16_t ExitDropFileUnknown = 1006;
inline constexpr uint16_t ExitTimeOrIdleLimit = 1009;
inline constexpr uint16_t ExitSysopHangUp = 1010;
// A read error of the run-time (a drop file record shorter than its kind's).
inline constexpr uint16_t ExitReadError = 100;
// The swapped-out door cannot come back into memory.
inline constexpr uint16_t ExitSwapInFailed = 255;

}  // namespace platform
