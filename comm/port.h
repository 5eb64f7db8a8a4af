// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port layer: one set of operations over either the FOSSIL driver or the door's own
// UART driver. The values it works from belong to the session record, which embeds a
// PortLine; the layer is attached to it once, together with the carrier watchdog that every
// waiting pass must run (comm/ sits below door/, so both come in from above).
#include <cstdint>

namespace comm {

struct PortLine {
  bool UseFossil = true;    // true: FOSSIL driver; false: own UART driver
  int16_t PortIndex = -1;   // FOSSIL port, 0 = COM1; -1 = none
  uint16_t PortNumber = 0;  // UART driver port, 1 = COM1
  int32_t BaudRate = 0;     // connection speed; 0 = local session
  int32_t LockedBaud = 0;   // fixed computer-to-modem speed, 0 = none
  uint16_t UartBase = 0;    // I/O base of the UART when UseFossil is false
  uint8_t UartIrq = 0;      // its interrupt line, 0-15
};

using PortWatchdog = bool (*)();

// Binds the layer to the session's line values and to the carrier watchdog.
void PortAttach(PortLine& line, PortWatchdog check_carrier);

bool PortOpen();
void PortClose();
bool PortCarrier();
void PortSetDTR(bool on);
bool PortCharReady();
uint8_t PortReadChar();
bool PortOutputDrained();
void PortSendChar(uint8_t ch);
void PortRelease();
void PortReopen();

}  // namespace comm
