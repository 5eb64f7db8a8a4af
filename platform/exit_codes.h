// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The codes the program ends with (System::Exit). DOS keeps their low 8 bits, so 1002
// reaches the BBS as error level 234.
#include <cstdint>

namespace platform {

inline constexpr uint16_t kExitCarrierLost = 1001;
inline constexpr uint16_t kExitPortUnavailable = 1002;
inline constexpr uint16_t kExitDropFileMissing = 1004;
inline constexpr uint16_t kExitDropFileUnopened = 1005;
inline constexpr uint16_t kExitDropFileUnknown = 1006;
inline constexpr uint16_t kExitTimeOrIdleLimit = 1009;
inline constexpr uint16_t kExitSysopHangUp = 1010;
// A read error of the run-time (a drop file record shorter than its kind's).
inline constexpr uint16_t kExitReadError = 100;
// The swapped-out door cannot come back into memory.
inline constexpr uint16_t kExitSwapInFailed = 255;

}  // namespace platform
