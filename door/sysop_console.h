// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sysop's extended keys and the chat.
#include <cstdint>

namespace door {

void SysopKey(uint8_t scan_code);
void SysopChat();

}  // namespace door
