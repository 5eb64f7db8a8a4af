// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/port.h"
#include "comm/uart_driver.h"
#include "platform/fossil.h"
#include "platform/machine.h"

namespace comm {

namespace {

// Carries the door's serial traffic over either the FOSSIL driver or the UART driver, testing
// UseFossil again at each operation, so that flag must not change while a port is open. PortAttach
// has to run first, since the other operations follow the line pointer without a null check.
// Opening sets up the speed and the flow control or rings; after that bytes pass one at a time,
// and a send that must wait runs the carrier watchdog on every pass.
PortLine* line = nullptr;
PortWatchdog check_carrier = nullptr;

constexpr uint16_t kRingSize = 2048;
constexpr int kTransmitTries = 20;

platform::Fossil& Fossil() {
  return *platform::TheMachine().fossil;
}

uint16_t FossilPort() {
  return static_cast<uint16_t>(line->PortIndex);
}

uint16_t FossilStatus() {
  return Fossil().Status(FossilPort());
}

// Bits 7-5 of function 00h. Several speeds share a code: the FOSSIL convention leaves the
// driver to tell 300 from 57,600 and 1,200 from 115,200 (a locked port ignores the code).
struct SpeedCode {
  int32_t speed;
  uint8_t code;
};
constexpr SpeedCode kSpeedCodes[] = {{600, 0x60},   {1200, 0x80},  {2400, 0xA0},
                                     {4800, 0xC0},  {9600, 0xE0},  {19200, 0x00},
                                     {38400, 0x20}, {57600, 0x40}, {115200, 0x80}};

uint8_t FossilSpeedCode(int32_t speed) {
  if (speed <= 300) return 0x40;
  for (const SpeedCode& entry : kSpeedCodes) {
    if (entry.speed == speed) return entry.code;
  }
  // A speed missing from the table, such as 14,400, gets the 19,200 code; FossilOpen passes
  // SetLine the speed itself as well.
  return 0x00;
}

bool FossilOpen() {
  if (Fossil().Initialise(FossilPort()) != platform::kFossilSignature) return false;
  // The first open fixes the locked speed: a 14,400 connection without a lock stores 14,400 here,
  // and a later PortReopen uses that value even if BaudRate has changed.
  if (line->LockedBaud == 0) line->LockedBaud = line->BaudRate;
  // 8 data bits, 1 stop bit, no parity.
  Fossil().SetLine(FossilPort(), FossilSpeedCode(line->LockedBaud) | 0x03,
                   static_cast<uint32_t>(line->LockedBaud));
  // Below 9,600 the caller's modem is likely one without hardware handshake.
  Fossil().FlowControl(FossilPort(), line->BaudRate < 9600
                                         ? platform::kFossilXonXoffOut | platform::kFossilXonXoffIn
                                         : platform::kFossilCtsRts);
  return true;
}

bool UartPathOpen() {
  if (line->PortNumber < 1 || line->PortNumber > kUartPortCount) return false;
  for (uint16_t port = 1; port <= kUartPortCount; ++port) {
    UartSetAddress(port, DefaultPortTable[port - 1].base, DefaultPortTable[port - 1].irq);
  }
  // Replaces the default just given to the session's port. UartSetAddress ignores open ports, so
  // this has to come before UartOpen.
  UartSetAddress(line->PortNumber, line->UartBase, line->UartIrq);
  if (!UartOpen(line->PortNumber, kRingSize, kRingSize)) return false;
  // Must follow a successful UartOpen, because UartSetLine returns at once for a closed port.
  UartSetLine(line->PortNumber, line->BaudRate, 8, 'N', 1);
  return true;
}

}  // namespace

void PortAttach(PortLine& session_line, PortWatchdog watchdog) {
  line = &session_line;
  check_carrier = watchdog;
}

bool PortOpen() {
  return line->UseFossil ? FossilOpen() : UartPathOpen();
}

void PortClose() {
  if (line->UseFossil) {
    Fossil().Deinitialise(FossilPort());
  } else {
    UartClose(line->PortNumber);
  }
}

bool PortCarrier() {
  if (line->UseFossil) return FossilStatus() & platform::kFossilCarrier;
  return UartCarrier(line->PortNumber);
}

void PortSetDTR(bool on) {
  if (line->UseFossil) {
    Fossil().SetDtr(FossilPort(), on);
  } else {
    UartSetDTR(line->PortNumber, on);
  }
}

bool PortCharReady() {
  if (line->UseFossil) return FossilStatus() & platform::kFossilDataWaiting;
  return !(UartStatus(line->PortNumber) & RxEmpty);
}

uint8_t PortReadChar() {
  if (line->UseFossil) return Fossil().ReceiveWait(FossilPort());
  return UartWaitByte(line->PortNumber);
}

bool PortOutputDrained() {
  if (line->UseFossil) return FossilStatus() & platform::kFossilDrained;
  return UartStatus(line->PortNumber) & TxEmpty;
}

void PortSendChar(uint8_t ch) {
  if (line->UseFossil) {
    while (!(FossilStatus() & platform::kFossilRoom)) check_carrier();
    for (int attempt = 0; attempt < kTransmitTries; ++attempt) {
      // Room in the status does not settle it: only a result of 1 means the driver took the byte,
      // and the count keeps a refusing driver from holding the loop forever.
      if (Fossil().TransmitNoWait(FossilPort(), ch) == 1) return;
    }
    check_carrier();
    return;
  }
  while (UartCtsLow(line->PortNumber) || UartTransmitterBusy(line->PortNumber)) check_carrier();
  // This only queues the byte in the transmit ring; the interrupt handler hands it to the UART.
  UartWaitPutByte(line->PortNumber, ch);
}

void PortRelease() {
  if (line->BaudRate > 0) PortClose();
}

void PortReopen() {
  if (line->BaudRate > 0) PortOpen();
}

}  // namespace comm
