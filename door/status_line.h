// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace door {

// The sysop status line on row 25 and the watchdogs: minutes, idle time, carrier, hang-up.
void UpdateStatusLine();
void CheckTimeLimits();
bool CheckCarrier();
bool HangUp();

}  // namespace door
