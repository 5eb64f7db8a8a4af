// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line a COM port's setting names: "stdio" (or empty), "fd:N" (a descriptor the BBS
// handed over), "tcp:HOST:PORT" or a device path, each optionally behind "telnet:" (the line
// speaks telnet).
#include <memory>
#include <string_view>

#include "platform/host/line.h"

namespace platform::host {

// Null when the line cannot be opened (errno tells why, where the host said).
std::unique_ptr<Line> OpenLine(std::string_view setting);

}  // namespace platform::host
