// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/uart_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "tests/fakes/fake_uart.h"

namespace comm {

namespace {

using fakes::BusAccess;
using fakes::FakeUartBus;

// Checks the UART driver at register level against a fake PC bus with four serial lines, two
// interrupt controllers and a vector table. Tests give a port its address, open it and set its
// line, then put bytes or signals on the fake line. A pass of the bus moves bytes and lets the
// interrupt handler run, which carries them between the registers and the driver's rings. The
// results are read back through the driver's status and byte calls, or from the recorded accesses.
void PreviousRoutine() {}

class UartDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TheMachine().uart_bus = &bus;
    UartInit();
  }
  void TearDown() override {
    for (uint16_t port = 1; port <= 4; ++port) UartClose(port);
    platform::TheMachine().uart_bus = nullptr;
  }

  // Opens port 1-4 at base/irq the way the port layer does.
  void Open(uint16_t port, uint16_t base, uint8_t irq, int32_t speed = 38400) {
    // The address must be set before opening, which hooks the vector belonging to it, and the line
    // after opening, since setting the line of a closed port does nothing.
    UartSetAddress(port, base, irq);
    // A failed assertion leaves only this helper, so the calling test still goes on.
    ASSERT_TRUE(UartOpen(port, 2048, 2048));
    UartSetLine(port, speed, 8, 'N', 1);
  }

  // The divisor latched by the last UartSetLine at base.
  uint16_t LatchedDivisor(uint16_t base) {
    // Minus one marks a half that was never written, which the checks below report.
    int low = -1, high = -1;
    bool dlab = false;
    for (const BusAccess& a : bus.accesses) {
      if (a.kind != BusAccess::kOut) continue;
      // While bit 7 of the line control register is set, the first two addresses are the divisor
      // latch; otherwise they are data and interrupt enable, and writes there must not be counted.
      // A divisor of 384 arrives as 80h low and 01h high.
      if (a.address == base + 3) dlab = a.value & 0x80;
      if (dlab && a.address == base) low = a.value;
      if (dlab && a.address == base + 1) high = a.value;
    }
    EXPECT_GE(low, 0);
    EXPECT_GE(high, 0);
    return static_cast<uint16_t>(low | high << 8);
  }

  // Looks at the status before each read, so it stops at an empty ring instead of waiting for a
  // byte.
  std::string ReadAll(uint16_t port) {
    std::string text;
    while (!(UartStatus(port) & RxEmpty)) text.push_back(static_cast<char>(UartWaitByte(port)));
    return text;
  }

  FakeUartBus bus;
};

// The value is data bits less 5, plus 4 for two stop bits, plus the parity bits: 7E1 is 2 + 18h =
// 1Ah, and 6N2 is 1 + 4 = 5. Data bits outside 5 to 8 count as 8, stop bits other than 2 as one,
// an unknown parity as none, and the parity letter may be in either case.
TEST_F(UartDriverTest, LineControlValues) {
  struct Case {
    uint8_t data;
    char parity;
    uint8_t stop;
    uint8_t lcr;
  };
  const Case cases[] = {{8, 'N', 1, 0x03}, {7, 'E', 1, 0x1A}, {8, 'N', 2, 0x07}, {7, 'e', 1, 0x1A},
                        {4, 'N', 1, 0x03}, {9, 'N', 1, 0x03}, {8, 'N', 0, 0x03}, {8, 'N', 3, 0x03},
                        {8, 'O', 1, 0x0B}, {8, 'm', 1, 0x2B}, {8, 'S', 1, 0x3B}, {8, 'X', 1, 0x03},
                        {5, 'N', 1, 0x00}, {6, 'N', 2, 0x05}};
  Open(1, 0x3F8, 4);
  for (const Case& c : cases) {
    bus.accesses.clear();
    UartSetLine(1, 2400, c.data, c.parity, c.stop);
    // The format is written, then repeated with bit 7 set to reach the divisor latch, then written
    // plain again so that the data register is back.
    std::vector<uint8_t> lcr = bus.WrittenTo(0x3FB);
    ASSERT_EQ(lcr.size(), 3u);
    EXPECT_EQ(lcr[0], c.lcr) << int(c.data) << c.parity << int(c.stop);
    EXPECT_EQ(lcr[1], c.lcr | 0x80);
    EXPECT_EQ(lcr[2], c.lcr);
    EXPECT_EQ(bus.Line(1).format, c.lcr);
  }
}

// The divisor is 115200 / speed after clamping to 300 through 115200. 33600 gives 3.43 and so 3,
// 46080 gives exactly 2.5 and goes up to 3, and both 100 and -5 end at 384.
TEST_F(UartDriverTest, DivisorsRoundToNearestWithinClampedSpeeds) {
  struct Case {
    int32_t speed;
    uint16_t divisor;
  };
  const Case cases[] = {{100, 384}, {300, 384},  {2400, 48},  {9600, 12}, {14400, 8},
                        {19200, 6}, {28800, 4},  {33600, 3},  {38400, 3}, {46080, 3},
                        {57600, 2}, {115200, 1}, {230400, 1}, {-5, 384}};
  Open(1, 0x3F8, 4);
  for (const Case& c : cases) {
    bus.accesses.clear();
    UartSetLine(1, c.speed, 8, 'N', 1);
    EXPECT_EQ(LatchedDivisor(0x3F8), c.divisor) << c.speed;
    EXPECT_EQ(bus.Line(1).speed, 115200u / c.divisor) << "the line runs at the latched speed";
  }
}

// Interrupts 0 to 7 use vectors from 08h and 8 to 15 from 70h, so 10 lands on 72h. It clears bit 2
// in both masks: its own on the second controller, and the cascade on the first, without which it
// would not get through.
TEST_F(UartDriverTest, HooksVectorAndUnmasksItsLine) {
  struct Case {
    uint16_t base;
    uint8_t irq;
    uint8_t vector;
    uint8_t master_mask;  // after opening, from all masked
    uint8_t second_mask;
  };
  const Case cases[] = {
      {0x2F8, 3, 0x0B, 0xF7, 0xFF}, {0x3F8, 4, 0x0C, 0xEF, 0xFF}, {0x2E8, 10, 0x72, 0xFB, 0xFB}};
  for (const Case& c : cases) {
    // A known routine is planted first, so that closing can be seen to put it back.
    bus.SetVector(c.vector, PreviousRoutine);
    Open(2, c.base, c.irq);
    EXPECT_EQ(bus.GetVector(c.vector), &UartInterrupt) << int(c.irq);
    EXPECT_EQ(bus.ReadMask(false), c.master_mask) << int(c.irq);
    EXPECT_EQ(bus.ReadMask(true), c.second_mask) << int(c.irq);
    EXPECT_EQ(bus.Line(c.base == 0x2F8   ? 2
                       : c.base == 0x3F8 ? 1
                                         : 4)
                  .modem_control,
              0x03)
        << "DTR and RTS raised";

    UartClose(2);
    EXPECT_EQ(bus.GetVector(c.vector), &PreviousRoutine);
    // A line on the second controller is masked there; the cascade stays open.
    EXPECT_EQ(bus.ReadMask(false), c.irq > 7 ? c.master_mask : 0xFF);
    EXPECT_EQ(bus.ReadMask(true), 0xFF);
    // Masks the cascade again, so that each case starts with everything masked.
    bus.WriteMask(false, 0xFF);
  }
}

// An interrupt from the second controller must be ended on both; one left in service would block
// later interrupts there.
TEST_F(UartDriverTest, SecondControllerGetsEndOfInterrupt) {
  Open(1, 0x3E8, 10);
  bus.accesses.clear();
  bus.Line(3).input = {'x'};
  bus.WaitPass();  // the byte arrives and the handler runs on vector 72h
  EXPECT_EQ(ReadAll(1), "x");
  EXPECT_GE(bus.Count(BusAccess::kEoi, 1), 1u);
  EXPECT_EQ(bus.InService(false), 0);
  EXPECT_EQ(bus.InService(true), 0);
}

// Both lines have bytes in the same pass, so the handler has to serve every open port on the
// interrupt. The vector and the mask bit belong to them jointly and go back only when the last one
// closes.
TEST_F(UartDriverTest, TwoPortsShareOneLine) {
  bus.SetVector(0x0C, PreviousRoutine);
  Open(1, 0x3F8, 4);
  Open(3, 0x3E8, 4);
  bus.Line(1).input = {'a', 'b'};
  bus.Line(3).input = {'c'};
  bus.WaitPass();
  EXPECT_EQ(ReadAll(1), "ab");
  EXPECT_EQ(ReadAll(3), "c");

  UartClose(1);
  EXPECT_EQ(bus.GetVector(0x0C), &UartInterrupt);
  EXPECT_EQ(bus.ReadMask(false) & 0x10, 0);
  bus.Line(3).input = {'d'};
  bus.WaitPass();
  EXPECT_EQ(ReadAll(3), "d");

  UartClose(3);
  EXPECT_EQ(bus.GetVector(0x0C), &PreviousRoutine);
  EXPECT_EQ(bus.ReadMask(false) & 0x10, 0x10);
}

// One byte more than the ring holds. The driver still takes it from the line, drops it and sets
// the overflow flag beside the full flag.
TEST_F(UartDriverTest, ReceiveRingFillsThenOverflows) {
  Open(1, 0x3F8, 4);
  std::string sent;
  for (int i = 0; i < 2049; ++i) {
    sent.push_back(static_cast<char>('A' + i % 26));
    bus.Line(1).input.push_back(static_cast<uint8_t>(sent.back()));
  }
  bus.WaitPass();
  EXPECT_TRUE(bus.Line(1).input.empty());
  EXPECT_EQ(UartStatus(1) & (RxFull | RxOverflow | RxEmpty), RxFull | RxOverflow);

  EXPECT_EQ(UartWaitByte(1), 'A');
  // One read makes room and clears both flags.
  EXPECT_EQ(UartStatus(1) & (RxFull | RxOverflow), 0);
  // The ring held exactly 2,048 bytes; the 2,049th was the one dropped.
  EXPECT_EQ(std::string("A") + ReadAll(1), sent.substr(0, 2048));
}

// No pass is needed here: the fake line takes bytes at once.
TEST_F(UartDriverTest, TransmitsThroughHoldingRegisterInterrupt) {
  Open(1, 0x3F8, 4);
  for (char ch : std::string("ATH\r")) UartWaitPutByte(1, static_cast<uint8_t>(ch));
  EXPECT_EQ(bus.Line(1).output, "ATH\r");
  EXPECT_TRUE(UartStatus(1) & TxEmpty);
  // With nothing left to send the transmit interrupt is switched off again.
  EXPECT_EQ(bus.In(0x3F9) & 0x02, 0);
}

// With the line stalled, one byte fills the holding register and the next stays in the ring, so
// the ring is not empty and the transmitter is busy. Both go out in order once the line accepts
// again.
TEST_F(UartDriverTest, TransmitWaitsWhileLineIsBusy) {
  Open(1, 0x3F8, 4);
  bus.Line(1).accepting = false;
  UartWaitPutByte(1, 'x');  // into the holding register, which the line does not take
  UartWaitPutByte(1, 'y');  // stays in the ring
  EXPECT_TRUE(UartTransmitterBusy(1));
  EXPECT_FALSE(UartStatus(1) & TxEmpty);
  EXPECT_EQ(bus.Line(1).output, "");

  bus.Line(1).accepting = true;
  bus.WaitPass();
  EXPECT_EQ(bus.Line(1).output, "xy");
  EXPECT_TRUE(UartStatus(1) & TxEmpty);
  EXPECT_FALSE(UartTransmitterBusy(1));
}

TEST_F(UartDriverTest, ReceivingRearmsPendingTransmit) {
  // A byte arriving while output waits: the receive handling re-arms the transmit interrupt,
  // so sending continues once the line takes bytes again.
  Open(1, 0x3F8, 4);
  bus.Line(1).accepting = false;
  UartWaitPutByte(1, '1');
  UartWaitPutByte(1, '2');
  bus.Line(1).accepting = true;
  bus.Line(1).input = {'k'};
  bus.In(0x3FE);  // any register access lets the line move
  EXPECT_EQ(ReadAll(1), "k");
  bus.WaitPass();
  EXPECT_EQ(bus.Line(1).output, "12");
}

// With FIFOs on, received data reports C4h instead of 04h, so the handler must not compare the
// whole value.
TEST_F(UartDriverTest, FifoIdentificationsAreHandledByTheirCause) {
  // A 16550 left with its FIFOs on by an earlier program reports C0h..CCh identifications.
  bus.Out(0x3FA, 0x01);
  Open(1, 0x3F8, 4);
  bus.Line(1).input = {'o', 'k'};
  bus.WaitPass();
  EXPECT_EQ(ReadAll(1), "ok");
  UartWaitPutByte(1, '!');
  EXPECT_EQ(bus.Line(1).output, "!");
  EXPECT_EQ(bus.InService(false), 0);
}

// The stalled line keeps a byte in the transmit ring, so both rings hold something before the line
// is set again and what they held is discarded.
TEST_F(UartDriverTest, SetLineEmptiesBothRings) {
  Open(1, 0x3F8, 4);
  bus.Line(1).input = {'a', 'b', 'c'};
  bus.Line(1).accepting = false;
  bus.WaitPass();
  UartWaitPutByte(1, 'x');
  UartWaitPutByte(1, 'y');
  ASSERT_FALSE(UartStatus(1) & RxEmpty);
  UartSetLine(1, 9600, 8, 'N', 1);
  EXPECT_EQ(UartStatus(1), RxEmpty | TxEmpty);
}

// A port already open is refused without touching a register, so its running traffic is not
// disturbed.
TEST_F(UartDriverTest, OpenRefusesBadAndOpenPorts) {
  EXPECT_FALSE(UartOpen(0, 2048, 2048));
  EXPECT_FALSE(UartOpen(5, 2048, 2048));
  EXPECT_TRUE(bus.accesses.empty());
  Open(1, 0x3F8, 4);
  bus.accesses.clear();
  EXPECT_FALSE(UartOpen(1, 2048, 2048));
  EXPECT_TRUE(bus.accesses.empty());
}

// The interrupt enable value found before opening, 05h, comes back. Modem control stays at 0Bh,
// which is DTR, RTS and OUT2, so closing does not drop DTR.
TEST_F(UartDriverTest, CloseRestoresIerAndLeavesModemControl) {
  bus.Out(0x3F9, 0x05);
  Open(1, 0x3F8, 4);
  UartClose(1);
  EXPECT_EQ(bus.In(0x3F9), 0x05);
  EXPECT_EQ(bus.In(0x3FC), 0x0B);
}

// DSR alone counts neither as carrier nor as clear to send. Changing DTR touches bit 0 only, so
// RTS stays raised at 02h.
TEST_F(UartDriverTest, ModemSignalsAndDtr) {
  Open(1, 0x3F8, 4);
  EXPECT_TRUE(UartCarrier(1));
  EXPECT_FALSE(UartCtsLow(1));
  bus.Line(1).signals = platform::uart::kMsrDsr;
  EXPECT_FALSE(UartCarrier(1));
  EXPECT_TRUE(UartCtsLow(1));
  UartSetDTR(1, false);
  EXPECT_EQ(bus.Line(1).modem_control, 0x02);
  UartSetDTR(1, true);
  EXPECT_EQ(bus.Line(1).modem_control, 0x03);
}

}  // namespace

}  // namespace comm
