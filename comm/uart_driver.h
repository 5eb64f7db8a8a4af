// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The door's own interrupt-driven 8250-family UART driver.

// Resets the per-port state; run once before anything else at start-up.
void UartInit();
