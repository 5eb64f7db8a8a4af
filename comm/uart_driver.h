// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The door's own interrupt-driven 8250-family UART driver. It serves ports 1-4 through one
// table and one interrupt handler, buffering both directions in rings, and reaches the
// hardware only through the platform's UART bus.
#include <cstdint>

namespace comm {

struct PortAddress {
  uint16_t base;
  uint8_t irq;
};
// Ports 1-4.
inline constexpr PortAddress DefaultPortTable[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

inline constexpr int kUartPortCount = 4;

// Status flags of a port.
inline constexpr uint8_t RxEmpty = 0x01;
inline constexpr uint8_t RxFull = 0x02;
inline constexpr uint8_t TxEmpty = 0x04;
inline constexpr uint8_t TxFull = 0x08;
inline constexpr uint8_t RxOverflow = 0x10;
inline constexpr uint8_t TxOverflow = 0x20;

// Resets the per-port state; run once before anything else at start-up.
void UartInit();
// Gives port 1-4 its base address and interrupt line (the port layer, before opening).
void UartSetAddress(uint16_t port, uint16_t base, uint8_t irq);
bool UartOpen(uint16_t port, uint16_t rx_size, uint16_t tx_size);
void UartSetLine(uint16_t port, int32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);
void UartClose(uint16_t port);
// "I" the receive ring, "O" the transmit ring, "B" both.
void UartFlush(uint16_t port, char which);
void UartSetDTR(uint16_t port, bool on);
bool UartCtsLow(uint16_t port);
bool UartTransmitterBusy(uint16_t port);
bool UartCarrier(uint16_t port);
uint8_t UartWaitByte(uint16_t port);
void UartWaitPutByte(uint16_t port, uint8_t ch);
// Installed as the routine of every interrupt line an open port uses.
void UartInterrupt();
// The status flags of port 1-4 (0 for a port outside the range).
uint8_t UartStatus(uint16_t port);

}  // namespace comm
