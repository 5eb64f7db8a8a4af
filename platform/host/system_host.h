// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The door's own process on the host: reports DOS 6.22 and no DOS multitasker (so the
// door's multitasker code is "DS" and its time slices are released to the host).
#include "platform/system.h"

namespace platform::host {

System& HostSystem(int argc, char** argv);

}  // namespace platform::host
