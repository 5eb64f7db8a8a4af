// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sysop status line on row 25 and the watchdogs: minutes, idle time, carrier, hang-up.
void UpdateStatusLine();
// A minute has passed since the watchdog last counted one: CheckTimeLimits has work.
bool MinuteDue();
void CheckTimeLimits();
bool CheckCarrier();
bool CarrierPresent();
bool HangUp();
