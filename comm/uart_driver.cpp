// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/uart_driver.h"

#include <memory>
#include <new>

#include "platform/ascii.h"
#include "platform/machine.h"
#include "platform/uart_bus.h"
#include "platform/uart_registers.h"

namespace comm {

namespace {

using namespace platform::uart;

// Received data, line status and modem status; the transmit interrupt is armed per byte.
constexpr uint8_t kIerOpen = kIerReceive | kIerLineStatus | kIerModemStatus;
// OUT2 connects the UART's interrupt output to the controller.
constexpr uint8_t kMcrOpen = kMcrDtr | kMcrRts | kMcrOut2;

// One port's state, shared by the calls below and UartInterrupt, so the calls that move bytes do
// it with interrupts disabled. A head indexes the byte last stored and a tail the byte last taken;
// both step forward before they are used. Equal indices mean either full or empty, and only the
// status flags tell which, so every slot of a ring can hold data.
struct UartPort {
  uint16_t base = 0;
  uint8_t irq = 0;
  bool open = false;
  std::unique_ptr<uint8_t[]> rxBuffer;
  std::unique_ptr<uint8_t[]> txBuffer;
  uint16_t rxSize = 0, txSize = 0;
  uint16_t rxHead = 0, rxTail = 0, txHead = 0, txTail = 0;
  uint8_t status = RxEmpty | TxEmpty;
  // Kept per port rather than once for the driver, so that ports on different lines and
  // controllers can be open together.
  uint8_t savedIer = 0;
  bool secondController = false;
};

UartPort ports[kUartPortCount];
// Indexed by interrupt line, not by port, because ports on one line share a single earlier
// routine.
platform::InterruptRoutine saved_routines[16];

platform::UartBus& Bus() {
  return *platform::TheMachine().uart_bus;
}

// The ring index after i; a compare rather than a division, as it runs for every byte.
uint16_t NextIndex(uint16_t i, uint16_t size) {
  return i + 1 == size ? 0 : static_cast<uint16_t>(i + 1);
}

bool InRange(uint16_t port) {
  return port >= 1 && port <= kUartPortCount;
}

// Does no range check: port must already be known to be 1 to 4.
UartPort& Port(uint16_t port) {
  return ports[port - 1];
}

uint8_t Vector(uint8_t irq) {
  return irq < 8 ? 0x08 + irq : 0x70 + (irq - 8);
}

bool LineSharedWithOtherOpenPort(const UartPort& self) {
  for (const UartPort& other : ports) {
    if (&other != &self && other.open && other.irq == self.irq) return true;
  }
  return false;
}

// Reading these clears whatever condition the UART still has pending.
void DiscardPending(const UartPort& p) {
  Bus().In(p.base + kMsr);
  Bus().In(p.base + kLsr);
  Bus().In(p.base + kData);
  Bus().In(p.base + kIir);
}

// Enabling the transmit interrupt while the holding register is empty raises it anew.
void RearmTransmit(const UartPort& p) {
  // If the transmit interrupt was off, both writes leave it off, so an idle port is not woken.
  uint8_t ier = Bus().In(p.base + kIer);
  Bus().Out(p.base + kIer, ier & ~kIerTransmit);
  Bus().Out(p.base + kIer, ier);
}

void Receive(UartPort& p) {
  // The byte is read even when the ring is full, since the read is what ends the receive
  // condition; without it the handler would keep finding the same cause. A full ring keeps its old
  // bytes and drops the new one.
  uint8_t byte = Bus().In(p.base + kData);
  p.status &= ~RxEmpty;
  if (p.status & RxFull) {
    p.status |= RxOverflow;
  } else {
    p.rxHead = NextIndex(p.rxHead, p.rxSize);
    p.rxBuffer[p.rxHead] = byte;
    if (p.rxHead == p.rxTail) p.status |= RxFull;
  }
}

void ModemStatus(UartPort& p) {
  Bus().In(p.base + kMsr);
  uint8_t ier = Bus().In(p.base + kIer);
  // Matches the transmit interrupt to the ring: armed while bytes wait, off once TxEmpty is set.
  // Transmit ends here so that sending the last byte also disarms it.
  Bus().Out(p.base + kIer, (p.status & TxEmpty) ? ier & ~kIerTransmit : ier | kIerTransmit);
}

void Transmit(UartPort& p) {
  // The flag decides, not the indices. After 2048 bytes are queued from index 0 in a 2048-slot
  // ring, txHead is back at 0 and equals txTail, yet TxEmpty is clear and the first byte leaves
  // from index 1.
  if (!(p.status & TxEmpty)) {
    p.txTail = NextIndex(p.txTail, p.txSize);
    Bus().Out(p.base + kData, p.txBuffer[p.txTail]);
    if (p.txTail == p.txHead) p.status |= TxEmpty;
  }
  p.status &= ~(TxFull | TxOverflow);
  ModemStatus(p);
}

}  // namespace

// Resets memory only: no register, vector or mask is written, and base and irq keep their values.
// An open port must go through UartClose first, or its hardware settings are not restored.
void UartInit() {
  for (UartPort& p : ports) {
    p.open = false;
    p.rxBuffer.reset();
    p.txBuffer.reset();
    p.rxSize = p.txSize = 0;
    p.rxHead = p.rxTail = p.txHead = p.txTail = 0;
    p.status = RxEmpty | TxEmpty;
    p.savedIer = 0;
    p.secondController = false;
  }
  for (platform::InterruptRoutine& routine : saved_routines) routine = nullptr;
}

void UartSetAddress(uint16_t port, uint16_t base, uint8_t irq) {
  // An open port keeps its address, because UartClose must undo its work on the same base and line
  // that UartOpen used.
  if (!InRange(port) || Port(port).open) return;
  Port(port).base = base;
  // The mask keeps the line within 0-15, the range of saved_routines.
  Port(port).irq = irq & 0x0F;
}

bool UartOpen(uint16_t port, uint16_t rx_size, uint16_t tx_size) {
  if (!InRange(port) || Port(port).open) return false;
  UartPort& p = Port(port);
  // The rings come first: a port that cannot have them is left exactly as it was.
  std::unique_ptr<uint8_t[]> rx(rx_size ? new (std::nothrow) uint8_t[rx_size] : nullptr);
  std::unique_ptr<uint8_t[]> tx(tx_size ? new (std::nothrow) uint8_t[tx_size] : nullptr);
  // A size of zero leaves its pointer null and so fails the open just as a failed allocation does.
  if (!rx || !tx) return false;

  platform::UartBus& bus = Bus();
  // Interrupts stay off until the rings are in place and open is set; the handler skips ports that
  // are not open, so an earlier interrupt would go unserved.
  bus.DisableInterrupts();
  bus.Connect(p.base, static_cast<uint8_t>(port), p.irq);
  p.savedIer = bus.In(p.base + kIer);
  bus.Out(p.base + kIer, kIerOpen);
  DiscardPending(p);
  p.secondController = p.irq > 7;
  // Only the first port on a line saves the old routine. A second one would save UartInterrupt
  // itself and lose the routine that UartClose has to put back.
  if (!LineSharedWithOtherOpenPort(p)) {
    uint8_t vector = Vector(p.irq);
    saved_routines[p.irq] = bus.GetVector(vector);
    bus.SetVector(vector, UartInterrupt);
    if (p.irq < 8) {
      bus.WriteMask(false, bus.ReadMask(false) & ~(1u << p.irq));
    } else {
      bus.WriteMask(false, bus.ReadMask(false) & ~(1u << 2));
      bus.WriteMask(true, bus.ReadMask(true) & ~(1u << (p.irq - 8)));
    }
  }
  bus.Out(p.base + kMcr, kMcrOpen);
  p.rxSize = rx_size;
  p.txSize = tx_size;
  p.rxBuffer = std::move(rx);
  p.txBuffer = std::move(tx);
  p.open = true;
  bus.EnableInterrupts();
  return true;
}

void UartSetLine(uint16_t port, int32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  if (!InRange(port) || !Port(port).open) return;
  UartPort& p = Port(port);
  platform::UartBus& bus = Bus();
  bus.DisableInterrupts();

  // The limits also keep zero out of the division below. At 300 the divisor is 384, or 0x0180; at
  // 115200 it is 1.
  if (speed < 300) speed = 300;
  if (speed > 115200) speed = 115200;
  // 2304 / (speed / 50) rounded, halves up: 115200 / speed for the 1.8432 MHz clock.
  uint16_t divisor = static_cast<uint16_t>((2 * kDivisorBase + speed) / (2 * speed));

  uint8_t parity_bits = 0x00;
  switch (platform::UpperAscii(parity)) {
    case 'E':
      parity_bits = kLcrParityEven;
      break;
    case 'O':
      parity_bits = kLcrParityOdd;
      break;
    case 'M':
      parity_bits = kLcrParityMark;
      break;
    case 'S':
      parity_bits = kLcrParitySpace;
      break;
    default:
      break;
  }
  uint8_t stop = stop_bits == 2 ? kLcrTwoStopBits : 0x00;
  // The word length is coded as bits minus five, so 8 becomes 3; widths outside 5 to 8 take
  // kLcrWordLength.
  uint8_t data = (data_bits >= 5 && data_bits <= 8) ? data_bits - 5 : kLcrWordLength;
  uint8_t lcr = parity_bits | stop | data;

  bus.In(p.base + kLsr);
  bus.In(p.base + kData);
  bus.Out(p.base + kLcr, lcr);
  // While DLAB is set, the data and interrupt-enable addresses reach the two divisor bytes: 384
  // goes out as 0x80, then 0x01. DLAB must be cleared again before data can pass.
  bus.Out(p.base + kLcr, lcr | kLcrDlab);
  bus.Out(p.base + kData, divisor & 0xFF);
  bus.Out(p.base + kIer, divisor >> 8);
  bus.Out(p.base + kLcr, lcr & ~kLcrDlab);
  DiscardPending(p);
  // Raises DTR again even if UartSetDTR had dropped it.
  bus.Out(p.base + kMcr, kMcrOpen);
  UartFlush(port, 'B');  // enables interrupts again when done

  bus.EndOfInterrupt(false);
  if (p.secondController) bus.EndOfInterrupt(true);
  bus.EnableInterrupts();
}

void UartClose(uint16_t port) {
  if (!InRange(port) || !Port(port).open) return;
  UartPort& p = Port(port);
  platform::UartBus& bus = Bus();
  bus.DisableInterrupts();
  bus.Out(p.base + kIer, p.savedIer);
  p.open = false;
  if (!LineSharedWithOtherOpenPort(p)) {
    if (p.secondController) {
      bus.WriteMask(true, bus.ReadMask(true) | (1u << (p.irq - 8)));
    } else {
      bus.WriteMask(false, bus.ReadMask(false) | (1u << p.irq));
    }
    bus.SetVector(Vector(p.irq), saved_routines[p.irq]);
    saved_routines[p.irq] = nullptr;
  }
  DiscardPending(p);
  p.rxBuffer.reset();
  p.txBuffer.reset();
  bus.EnableInterrupts();
}

void UartFlush(uint16_t port, char which) {
  if (!InRange(port) || !Port(port).open) return;
  UartPort& p = Port(port);
  platform::UartBus& bus = Bus();
  char letter = platform::UpperAscii(which);
  bus.DisableInterrupts();
  if (letter == 'I' || letter == 'B') {
    p.rxHead = p.rxTail = 0;
    // Equal indices alone could mean a full ring, so the flags must change along with them.
    p.status = (p.status & ~(RxFull | RxOverflow)) | RxEmpty;
    DiscardPending(p);
  }
  if (letter == 'O' || letter == 'B') {
    p.txHead = p.txTail = 0;
    p.status = (p.status & ~(TxFull | TxOverflow)) | TxEmpty;
    bus.In(p.base + kIir);
    bus.In(p.base + kMsr);
    bus.In(p.base + kLsr);
  }
  bus.EnableInterrupts();
}

void UartSetDTR(uint16_t port, bool on) {
  if (!InRange(port)) return;
  const UartPort& p = Port(port);
  // Changes the DTR bit alone; writing a fresh value could drop OUT2 and cut off the port's
  // interrupts.
  uint8_t mcr = Bus().In(p.base + kMcr);
  Bus().Out(p.base + kMcr, on ? mcr | kMcrDtr : mcr & ~kMcrDtr);
}

bool UartCtsLow(uint16_t port) {
  return !(Bus().In(Port(port).base + kMsr) & kMsrCts);
}

bool UartTransmitterBusy(uint16_t port) {
  return !(Bus().In(Port(port).base + kLsr) & kLsrHoldingEmpty);
}

bool UartCarrier(uint16_t port) {
  return Bus().In(Port(port).base + kMsr) & kMsrDcd;
}

uint8_t UartWaitByte(uint16_t port) {
  if (!InRange(port) || !Port(port).open) return 0;
  UartPort& p = Port(port);
  platform::UartBus& bus = Bus();
  while (p.status & RxEmpty) bus.WaitPass();
  // The handler changes the same indices and flags, so the byte is taken with interrupts off.
  bus.DisableInterrupts();
  p.rxTail = NextIndex(p.rxTail, p.rxSize);
  uint8_t byte = p.rxBuffer[p.rxTail];
  p.status &= ~(RxFull | RxOverflow);
  if (p.rxTail == p.rxHead) p.status |= RxEmpty;
  bus.EnableInterrupts();
  return byte;
}

void UartWaitPutByte(uint16_t port, uint8_t ch) {
  if (!InRange(port) || !Port(port).open) return;
  UartPort& p = Port(port);
  platform::UartBus& bus = Bus();
  while (p.status & (TxFull | TxOverflow)) bus.WaitPass();
  bus.DisableInterrupts();
  p.txHead = NextIndex(p.txHead, p.txSize);
  p.txBuffer[p.txHead] = ch;
  if (p.txHead == p.txTail) p.status |= TxFull;
  // Must be clear before the handler runs, or Transmit would take the ring for empty and send
  // nothing.
  p.status &= ~TxEmpty;
  bus.Out(p.base + kIer, bus.In(p.base + kIer) | kIerTransmit);
  bus.EnableInterrupts();
}

void UartInterrupt() {
  platform::UartBus& bus = Bus();
  bool pending = true;
  // After each event served the scan starts again at port 1, and it ends only when a whole pass
  // finds nothing pending. With edge-triggered controllers, a cause left standing on a shared line
  // would hold it active and block the next interrupt.
  while (pending) {
    pending = false;
    for (UartPort& p : ports) {
      if (!p.open) continue;
      uint8_t iir = bus.In(p.base + kIir);
      if (iir & kIirNone) continue;
      // A 16550 whose FIFOs an earlier program enabled sets bits 7-6 (and 3 for a receive
      // time-out); the cause is in the low three bits either way.
      switch (iir & kIirCause) {
        case kIirLineStatus:
          bus.In(p.base + kLsr);
          RearmTransmit(p);
          break;
        case kIirReceive:
          Receive(p);
          RearmTransmit(p);
          break;
        case kIirTransmit:
          Transmit(p);
          break;
        default:
          ModemStatus(p);
          break;
      }
      pending = true;
      break;
    }
  }
  // The first controller is acknowledged in every case, as the second one's interrupts also arrive
  // through it.
  bus.EndOfInterrupt(false);
  for (const UartPort& p : ports) {
    if (p.open && p.secondController) {
      bus.EndOfInterrupt(true);
      break;
    }
  }
}

uint8_t UartStatus(uint16_t port) {
  return InRange(port) ? Port(port).status : 0;
}

}  // namespace comm
