// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/port.h"
#include "comm/uart_driver.h"
#include "platform/machine.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/fakes/fake_uart.h"

namespace comm {

namespace {

using fakes::FossilCall;
using platform::kFossilCarrier;
using platform::kFossilDrained;
using platform::kFossilRoom;

// Checks the port layer over both of its drivers, a FOSSIL and the built-in UART driver, against
// fakes that record calls and register accesses. The fixture attaches the layer to one PortLine,
// and a test rewrites that line in place before it calls PortOpen or sends. The watchdog passed to
// PortAttach runs while a send waits; it counts its runs here and calls a hook, which stands in
// for the world changing meanwhile. Both globals are reset before each test.
int watchdog_runs = 0;
// Lets a test change the fake line from inside a wait. The code under test is busy looping then,
// so nothing else could end the wait.
std::function<void()> on_watchdog;

bool Watchdog() {
  ++watchdog_runs;
  if (on_watchdog) on_watchdog();
  return true;
}

class PortLayerTest : public ::testing::Test {
 protected:
  // The fakes are installed before the driver and the layer are set up. PortAttach works on the
  // fixture's own line, so later changes to it are seen without attaching again.
  void SetUp() override {
    platform::TheMachine().fossil = &fossil;
    platform::TheMachine().uart_bus = &bus;
    UartInit();
    watchdog_runs = 0;
    on_watchdog = nullptr;
    PortAttach(line, Watchdog);
  }
  // Tests may leave a port open, and closing it restores vectors and registers through the bus, so
  // the ports are closed while the bus is still installed.
  void TearDown() override {
    for (uint16_t port = 1; port <= 4; ++port) UartClose(port);
    platform::TheMachine().fossil = nullptr;
    platform::TheMachine().uart_bus = nullptr;
  }

  // Starts from a fresh PortLine, so that no LockedBaud written by an earlier opening decides the
  // next speed.
  void RemoteFossil(int32_t baud, int32_t locked = 0) {
    line = PortLine{};
    line.UseFossil = true;
    line.PortIndex = 0;
    line.BaudRate = baud;
    line.LockedBaud = locked;
  }
  // PortNumber counts from 1 and PortIndex from 0, so port 2 gets index 1.
  void RemoteUart(uint16_t port_number, uint16_t base, uint8_t irq, int32_t baud) {
    line = PortLine{};
    line.UseFossil = false;
    line.PortIndex = static_cast<int16_t>(port_number - 1);
    line.PortNumber = port_number;
    line.UartBase = base;
    line.UartIrq = irq;
    line.BaudRate = baud;
  }

  PortLine line;
  fakes::FakeFossil fossil;
  fakes::FakeUartBus bus;
};

// Opening makes three calls in order: initialise, set the speed, set flow control. The speed code
// follows LockedBaud, or BaudRate where that is zero, and the speed used is written back. Flow
// control follows BaudRate: 09h up to 7200 and 02h from 9600. So 2400 locked at 115200 gets 83h,
// as 115200 does, but 09h, as a plain 2400 does.
TEST_F(PortLayerTest, FossilOpenSetsSpeedCodeAndFlowControl) {
  struct Case {
    int32_t baud, locked;
    uint8_t line_al, flow_al;
    int32_t locked_after;
  };
  const Case cases[] = {{2400, 0, 0xA3, 0x09, 2400},       {14400, 38400, 0x23, 0x02, 38400},
                        {57600, 0, 0x43, 0x02, 57600},     {115200, 0, 0x83, 0x02, 115200},
                        {28800, 0, 0x03, 0x02, 28800},     {9600, 0, 0xE3, 0x02, 9600},
                        {7200, 0, 0x03, 0x09, 7200},       {300, 0, 0x43, 0x09, 300},
                        {110, 0, 0x43, 0x09, 110},         {600, 0, 0x63, 0x09, 600},
                        {1200, 0, 0x83, 0x09, 1200},       {4800, 0, 0xC3, 0x09, 4800},
                        {19200, 0, 0x03, 0x02, 19200},     {38400, 0, 0x23, 0x02, 38400},
                        {2400, 115200, 0x83, 0x09, 115200}};
  for (const Case& c : cases) {
    RemoteFossil(c.baud, c.locked);
    fossil.calls.clear();
    ASSERT_TRUE(PortOpen());
    EXPECT_EQ(fossil.calls,
              (std::vector<FossilCall>{{0x04, 0, 0}, {0x00, 0, c.line_al}, {0x0F, 0, c.flow_al}}))
        << c.baud << "/" << c.locked;
    EXPECT_EQ(line.LockedBaud, c.locked_after);
    EXPECT_EQ(fossil.line_speed, uint32_t(c.locked_after)) << "the speed the code stands for";
  }
}

// Without the signature the opening stops after the first call and leaves LockedBaud alone. Index
// 2 shows that the call carries the port.
TEST_F(PortLayerTest, FossilOpenFailsWithoutSignature) {
  RemoteFossil(38400);
  line.PortIndex = 2;
  fossil.init_answer = 0x0000;
  EXPECT_FALSE(PortOpen());
  EXPECT_EQ(fossil.calls, (std::vector<FossilCall>{{0x04, 2, 0}}));
  EXPECT_EQ(line.LockedBaud, 0);
}

// Two answers without room cost one watchdog run each; the third has room and the byte goes out.
TEST_F(PortLayerTest, FossilSendWaitsForRoomRunningWatchdog) {
  RemoteFossil(38400);
  fossil.status_script = {kFossilCarrier, kFossilCarrier, kFossilCarrier | kFossilRoom};
  PortSendChar('Q');
  EXPECT_EQ(watchdog_runs, 2);
  EXPECT_EQ(fossil.sent, "Q");
}

// A zero answer means the byte was not taken. Twenty refusals give it up, while after nineteen the
// twentieth try still sends it.
TEST_F(PortLayerTest, FossilRefusingTwentyTimesDropsTheByte) {
  RemoteFossil(38400);
  fossil.transmit_script = std::deque<uint16_t>(20, 0);
  PortSendChar('a');
  EXPECT_EQ(fossil.CallsOf(0x0B).size(), 20u);
  EXPECT_EQ(watchdog_runs, 1);
  EXPECT_EQ(fossil.sent, "");

  fossil.calls.clear();
  fossil.transmit_script = std::deque<uint16_t>(19, 0);
  PortSendChar('b');
  EXPECT_EQ(fossil.CallsOf(0x0B).size(), 20u);
  EXPECT_EQ(fossil.sent, "b");
}

TEST_F(PortLayerTest, FossilStatusBits) {
  RemoteFossil(38400);
  fossil.status = kFossilRoom;
  EXPECT_FALSE(PortCarrier());
  EXPECT_FALSE(PortOutputDrained());
  EXPECT_FALSE(PortCharReady());
  fossil.status = kFossilCarrier | kFossilDrained;
  fossil.input = {'z'};
  EXPECT_TRUE(PortCarrier());
  EXPECT_TRUE(PortOutputDrained());
  EXPECT_TRUE(PortCharReady());
  EXPECT_EQ(PortReadChar(), 'z');
  PortSetDTR(false);
  PortSetDTR(true);
  EXPECT_EQ(fossil.CallsOf(0x06), (std::vector<FossilCall>{{0x06, 0, 0}, {0x06, 0, 1}}));
}

// The first opening stored 2400 as LockedBaud, so the speed code stays A3h, while flow control
// follows the new BaudRate and becomes 02h.
TEST_F(PortLayerTest, ReleaseAndReopenRepeatTheOpeningWithLockedBaud) {
  RemoteFossil(2400);
  ASSERT_TRUE(PortOpen());
  fossil.calls.clear();
  PortRelease();
  EXPECT_EQ(fossil.calls, (std::vector<FossilCall>{{0x05, 0, 0}}));
  fossil.calls.clear();
  line.BaudRate = 9600;  // the written LockedBaud now decides the speed
  PortReopen();
  EXPECT_EQ(fossil.calls,
            (std::vector<FossilCall>{{0x04, 0, 0}, {0x00, 0, 0xA3}, {0x0F, 0, 0x02}}));
}

// A default PortLine is a local session. Port number 1 is valid, so it is not the range check that
// keeps both drivers quiet.
TEST_F(PortLayerTest, LocalSessionNeverTouchesThePort) {
  for (bool use_fossil : {true, false}) {
    line = PortLine{};
    line.UseFossil = use_fossil;
    line.PortNumber = 1;
    PortRelease();
    PortReopen();
  }
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_TRUE(bus.accesses.empty());
}

TEST_F(PortLayerTest, UartOpenUsesConfiguredAddressAndEightNOne) {
  RemoteUart(2, 0x3E8, 5, 19200);
  ASSERT_TRUE(PortOpen());
  // Unlike the FOSSIL opening, this one does not write the speed back.
  EXPECT_EQ(line.LockedBaud, 0);
  EXPECT_EQ(bus.Line(3).speed, 19200u);
  EXPECT_EQ(bus.Line(3).format, 0x03);
  EXPECT_EQ(bus.GetVector(0x0D), &UartInterrupt);
  EXPECT_EQ(bus.Count(fakes::BusAccess::kOut, 0x2FB), 0u) << "COM2's own UART untouched";

  bus.Line(3).input = {'h', 'i'};
  bus.WaitPass();
  ASSERT_TRUE(PortCharReady());
  EXPECT_EQ(PortReadChar(), 'h');
  EXPECT_EQ(PortReadChar(), 'i');
  EXPECT_FALSE(PortCharReady());
  PortSendChar('!');
  EXPECT_EQ(bus.Line(3).output, "!");
  EXPECT_TRUE(PortOutputDrained());

  PortClose();
  EXPECT_EQ(bus.GetVector(0x0D), nullptr);
}

// Each opening through the port layer resets the driver's address table, so the 2F8h given to port
// 1 is gone once port 2 opens.
TEST_F(PortLayerTest, UartOpenTableResetGivesOtherPortsTheirDefaults) {
  RemoteUart(1, 0x2F8, 3, 9600);
  ASSERT_TRUE(PortOpen());
  PortClose();
  RemoteUart(2, 0x3E8, 10, 9600);  // port 1 is back at 3F8h, line 4
  ASSERT_TRUE(PortOpen());
  UartSetLine(1, 9600, 8, 'N', 1);  // port 1 is closed: nothing happens
  // Opened past the port layer, so the address comes from the table and not from the PortLine.
  // Interrupt 4 gives vector 0Ch, and 3F9h is the interrupt enable register at 3F8h + 1.
  ASSERT_TRUE(UartOpen(1, 16, 16));
  EXPECT_EQ(bus.GetVector(0x0C), &UartInterrupt);
  EXPECT_GT(bus.Count(fakes::BusAccess::kOut, 0x3F9), 0u);
}

// Ports 0 and 5 lie just outside 1 to 4 and are refused before any register is touched.
TEST_F(PortLayerTest, UartOpenRejectsPortOutsideRange) {
  RemoteUart(1, 0x3F8, 4, 9600);
  line.PortNumber = 5;
  EXPECT_FALSE(PortOpen());
  line.PortNumber = 0;
  EXPECT_FALSE(PortOpen());
  EXPECT_TRUE(bus.accesses.empty());
}

// The third watchdog run raises CTS, so the byte must wait through exactly three.
TEST_F(PortLayerTest, UartSendWaitsForClearToSend) {
  RemoteUart(1, 0x3F8, 4, 38400);
  ASSERT_TRUE(PortOpen());
  bus.Line(1).signals = platform::uart::kMsrDcd;  // CTS low
  on_watchdog = [this] {
    if (watchdog_runs == 3) bus.Line(1).signals |= platform::uart::kMsrCts;
  };
  PortSendChar('c');
  EXPECT_EQ(watchdog_runs, 3);
  EXPECT_EQ(bus.Line(1).output, "c");
}

TEST_F(PortLayerTest, UartSendWaitsForHoldingRegister) {
  RemoteUart(1, 0x3F8, 4, 38400);
  ASSERT_TRUE(PortOpen());
  bus.Line(1).accepting = false;
  // Needs no wait, because the holding register is still empty; the hook is set only afterwards.
  PortSendChar('1');  // sits in the holding register
  on_watchdog = [this] {
    if (watchdog_runs == 2) bus.Line(1).accepting = true;
  };
  PortSendChar('2');
  EXPECT_EQ(watchdog_runs, 2);
  bus.WaitPass();
  EXPECT_EQ(bus.Line(1).output, "12");
}

// Carrier follows DCD alone, so CTS by itself does not count. DTR is bit 0 of the modem control
// register.
TEST_F(PortLayerTest, UartCarrierAndDtr) {
  RemoteUart(1, 0x3F8, 4, 38400);
  ASSERT_TRUE(PortOpen());
  EXPECT_TRUE(PortCarrier());
  bus.Line(1).signals = platform::uart::kMsrCts;
  EXPECT_FALSE(PortCarrier());
  PortSetDTR(false);
  EXPECT_EQ(bus.Line(1).modem_control & 0x01, 0);
  PortSetDTR(true);
  EXPECT_EQ(bus.Line(1).modem_control & 0x01, 1);
}

}  // namespace

}  // namespace comm
