// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 8250/16550 UART's registers: their offsets from the base address and the bits in them.
// One set of names for the UART driver that programs the chip and for the chip that answers.
#include <cstdint>

namespace platform::uart {

// Register offsets from the base address.
inline constexpr uint8_t kData = 0;  // receive buffer / transmit holding; divisor low with DLAB
inline constexpr uint8_t kIer = 1;   // interrupt enable; divisor high with DLAB
inline constexpr uint8_t kIir = 2;   // interrupt identification (read), FIFO control (write)
inline constexpr uint8_t kLcr = 3;
inline constexpr uint8_t kMcr = 4;
inline constexpr uint8_t kLsr = 5;
inline constexpr uint8_t kMsr = 6;
inline constexpr uint8_t kScratch = 7;
inline constexpr uint8_t kRegisterCount = 8;

// The divisor latch counts a 1.8432 MHz clock in sixteenths: speed = kDivisorBase / divisor.
inline constexpr uint32_t kDivisorBase = 115200;

// Interrupt enable register.
inline constexpr uint8_t kIerReceive = 0x01;
inline constexpr uint8_t kIerTransmit = 0x02;  // transmit holding register empty
inline constexpr uint8_t kIerLineStatus = 0x04;
inline constexpr uint8_t kIerModemStatus = 0x08;
inline constexpr uint8_t kIerAll = 0x0F;

// Interrupt identification register: bit 0 clear while a cause is pending, the cause in
// bits 2-1 (bit 3 too for a 16550's receive time-out), bits 7-6 set with the FIFOs on.
inline constexpr uint8_t kIirNone = 0x01;
inline constexpr uint8_t kIirCause = 0x07;  // the none bit and the cause
inline constexpr uint8_t kIirModemStatus = 0x00;
inline constexpr uint8_t kIirTransmit = 0x02;
inline constexpr uint8_t kIirReceive = 0x04;
inline constexpr uint8_t kIirLineStatus = 0x06;
inline constexpr uint8_t kIirFifos = 0xC0;

// FIFO control register (written at the identification register's offset).
inline constexpr uint8_t kFcrEnable = 0x01;

// Line control register.
inline constexpr uint8_t kLcrWordLength = 0x03;  // data bits - 5
inline constexpr uint8_t kLcrTwoStopBits = 0x04;
inline constexpr uint8_t kLcrParityOdd = 0x08;
inline constexpr uint8_t kLcrParityEven = 0x18;
inline constexpr uint8_t kLcrParityMark = 0x28;
inline constexpr uint8_t kLcrParitySpace = 0x38;
inline constexpr uint8_t kLcrDlab = 0x80;    // divisor latch access
inline constexpr uint8_t kLcrFormat = 0x7F;  // everything but the latch access

// Modem control register.
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;  // connects the interrupt output to the controller
inline constexpr uint8_t kMcrLoop = 0x10;
inline constexpr uint8_t kMcrAll = 0x1F;

// Line status register.
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrOverrun = 0x02;
inline constexpr uint8_t kLsrHoldingEmpty = 0x20;
inline constexpr uint8_t kLsrShifterEmpty = 0x40;

// Modem status register: the signals in bits 7-4, their changes since the last read in 3-0.
inline constexpr uint8_t kMsrDeltaCts = 0x01;
inline constexpr uint8_t kMsrDeltaDsr = 0x02;
inline constexpr uint8_t kMsrRingEnded = 0x04;  // trailing edge of the ring signal
inline constexpr uint8_t kMsrDeltaDcd = 0x08;
inline constexpr uint8_t kMsrDeltas = 0x0F;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;
inline constexpr uint8_t kMsrSignals = 0xF0;

}  // namespace platform::uart
