// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/uart_emulated_bus.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/serial_stream.h"
#include "tests/fakes/fake_uart.h"

namespace {

using platform::host::EmulatedUartBus;
using platform::uart::kData;
using platform::uart::kIer;
using platform::uart::kIir;
using platform::uart::kLcr;
using platform::uart::kLsr;
using platform::uart::kMcr;
using platform::uart::kMsr;
// Drives an emulated set of UARTs and two cascaded interrupt controllers through port reads and
// writes, then checks register values, bytes on the line and the interrupt routines that ran. The
// main fixture stands four scripted lines behind the bus. Routines installed on vectors run inside
// bus calls and record into the log that log_ points at, so a test performs an access and then
// compares Taken(). The last fixture puts a real stream over a socket pair behind the bus and
// polls registers against a deadline, since bytes there arrive in their own time.
constexpr uint8_t kLineCts = platform::uart::kMsrCts;
constexpr uint8_t kLineDcd = platform::uart::kMsrDcd;
constexpr uint8_t kLineDsr = platform::uart::kMsrDsr;
constexpr uint8_t kLineRi = platform::uart::kMsrRi;

// The usual PC base addresses; a register's port is the base plus one of the platform::uart
// offsets.
constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8, kCom3 = 0x3E8, kCom4 = 0x2E8;

// What the interrupt routines saw, in order: "<irq>:<cause>" per identified cause.
struct Log {
  EmulatedUartBus* bus = nullptr;
  std::vector<std::string> events;
  std::string received;
  // When false, Service returns without ending the interrupt, so the line stays in service and the
  // test sends the end itself.
  bool eoi = true;
  bool in_service_seen = false;
  // Copied on entry to Service, before any end of interrupt, so they include the line being
  // serviced. Each run overwrites them.
  uint8_t master_in_service = 0, second_in_service = 0;
};
// Routines take no arguments and reach the running test's log through this pointer. SetUp sets it
// and TearDown clears it; a routine run outside that span would dereference null.
Log* log_ = nullptr;

// A minimal driver: identifies and clears every cause of the UART at base, then ends the
// interrupt when told to.
void Service(uint16_t base, int irq) {
  EmulatedUartBus& bus = *log_->bus;
  log_->master_in_service = bus.InService(false);
  log_->second_in_service = bus.InService(true);
  for (;;) {
    // Bit 0 set means nothing is pending. The loop goes on until then because one request may
    // cover several causes: after "hi" arrives, the log holds 4:4 twice.
    const uint8_t iir = bus.In(base + kIir);
    if (iir & 0x01) break;
    // The mask drops bits 7-6, which show the FIFO state, so the logged cause is the same with
    // FIFOs on or off.
    log_->events.push_back(std::to_string(irq) + ":" + std::to_string(iir & 0x07));
    switch (iir & 0x07) {
      // A line status error, cleared by reading the line status register.
      case 0x06:
        bus.In(base + kLsr);
        break;
      // Received data; reading the data register takes the byte and clears the cause.
      case 0x04:
        log_->received.push_back(static_cast<char>(bus.In(base + kData)));
        break;
      case 0x02:
        break;  // identified is acknowledged
      // With bit 0 clear, 0x00 is the only value left: a modem status change, cleared by reading
      // that register.
      default:
        bus.In(base + kMsr);
        break;
    }
  }
  if (log_->eoi) {
    if (irq >= 8) bus.EndOfInterrupt(true);
    bus.EndOfInterrupt(false);
  }
}
// One routine per interrupt line, since a vector carries no arguments; each supplies the UART base
// and the number written to the log.
void Irq4() {
  Service(kCom1, 4);
}
void Irq3() {
  Service(kCom2, 3);
}
void Irq5() {
  Service(kCom3, 5);
}
void Irq10() {
  Service(kCom4, 10);
}
// Serves the same UART as Irq10, for when that card is moved to the line that arrives as 9.
void Irq9() {
  Service(kCom4, 9);
}

using Events = std::vector<std::string>;

class EmulatedUartBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.bus = &bus;
    log_ = &log;
  }
  void TearDown() override { log_ = nullptr; }

  // Ports are numbered from 1, as the bus numbers them; the array starts at 0.
  fakes::ScriptedLine& Line(int com) { return lines[com - 1]; }
  uint8_t In(uint16_t base, uint16_t reg) { return bus.In(base + reg); }
  void Out(uint16_t base, uint16_t reg, uint8_t value) { bus.Out(base + reg, value); }

  // The UART at base with nothing pending and the given modem control, interrupts off.
  void Quiet(uint16_t base, uint8_t mcr = 0x0B) {
    // Interrupts go off first so that no routine runs during the clearing below. They stay off:
    // the caller enables them once its vectors and masks are ready.
    bus.DisableInterrupts();
    Out(base, kIer, 0);
    Out(base, kMcr, mcr);
    // Each read discards one kind of leftover: modem signal changes, line errors, a received byte,
    // an identified transmit cause.
    In(base, kMsr);
    In(base, kLsr);
    In(base, kData);
    In(base, kIir);
  }
  // Hooks routine on vector and unmasks irq on its controller (and the cascade).
  void Hook(uint8_t irq, platform::InterruptRoutine routine) {
    if (irq < 8) {
      bus.SetVector(static_cast<uint8_t>(0x08 + irq), routine);
      bus.WriteMask(false, bus.ReadMask(false) & ~(1u << irq));
    } else {
      bus.SetVector(static_cast<uint8_t>(0x70 + irq - 8), routine);
      bus.WriteMask(true, bus.ReadMask(true) & ~(1u << (irq - 8)));
      bus.WriteMask(false, bus.ReadMask(false) & ~0x04u);
    }
  }
  // Returns the events since the last call and leaves the list empty, so each check sees only what
  // its own step caused. The received text is not reset.
  Events Taken() {
    Events events;
    events.swap(log.events);
    return events;
  }

  // Declared before the bus because the bus callbacks refer to it; members are destroyed in
  // reverse order, so the bus goes first.
  fakes::ScriptedLine lines[4];
  int wait_hooks = 0;
  // The mask keeps the index within the four lines: ports 1 to 4 give 0 to 3.
  EmulatedUartBus bus{[this](uint8_t com) { return &lines[(com - 1) & 3]; },
                      [this] { ++wait_hooks; }};
  Log log;
};

// Raises several causes together and takes them off from the highest: 0x06 line status, 0x04 data,
// 0x02 transmit, 0x00 modem status, then 0x01 for none.
TEST_F(EmulatedUartBusTest, IdentificationFollowsPriorities) {
  Quiet(kCom1, 0x08);
  Out(kCom1, kIer, 0x0F);  // holding register empty: the transmit cause is raised
  Line(1).input = {'A'};
  Line(1).signals &= ~kLineCts;
  bus.WaitPass();  // the line moves; interrupts are off, so nothing is delivered
  EXPECT_EQ(In(kCom1, kIir), 0x04);
  EXPECT_EQ(In(kCom1, kData), 'A');
  EXPECT_EQ(In(kCom1, kIir), 0x02);
  EXPECT_EQ(In(kCom1, kIir), 0x00) << "identifying the transmit cause acknowledged it";
  // The high bits are the signals as they stand, the low bits what changed: 0x01 is CTS, dropped
  // above.
  EXPECT_EQ(In(kCom1, kMsr), kLineDcd | kLineDsr | 0x01);
  EXPECT_EQ(In(kCom1, kIir), 0x01);

  // An overrun (two bytes looped back, none read) ranks above the data itself.
  Out(kCom1, kMcr, 0x18);
  // Loopback with only OUT2 set shows carrier alone, so DSR has just changed. Unless that is read
  // off here, a modem cause would follow the transmit cause and the last check below would see
  // 0x00.
  In(kCom1, kMsr);
  Out(kCom1, kData, 'x');
  Out(kCom1, kData, 'y');
  EXPECT_EQ(In(kCom1, kIir), 0x06);
  EXPECT_EQ(In(kCom1, kLsr), 0x63);  // data ready, overrun, both transmit registers empty
  EXPECT_EQ(In(kCom1, kIir), 0x04) << "reading the line status cleared the error";
  // The second byte replaced the unread first one.
  EXPECT_EQ(In(kCom1, kData), 'y');
  EXPECT_EQ(In(kCom1, kIir), 0x02);
  EXPECT_EQ(In(kCom1, kIir), 0x01);

  // Causes whose enable bit is clear are not identified; a FIFO enable shows in bits 7-6.
  Line(1).signals = 0;
  Out(kCom1, kMcr, 0x08);
  Out(kCom1, kData, 'z');
  // The signals changed on leaving loopback, so a modem cause is waiting; with every enable bit
  // clear it must not be identified.
  Out(kCom1, kIer, 0x00);
  In(kCom1, kLsr);
  EXPECT_EQ(In(kCom1, kIir), 0x01);
  Out(kCom1, kIer, 0x08);
  // A write at the identification offset goes to the FIFO control register; bit 0 turns the FIFOs
  // on.
  Out(kCom1, kIir, 0x01);
  // 0xC0 is the FIFO bits with cause 0x00, the modem change that was waiting.
  EXPECT_EQ(In(kCom1, kIir), 0xC0);
  EXPECT_EQ(Line(1).output, "z") << "only the byte sent outside loopback reached the line";
}

TEST_F(EmulatedUartBusTest, TransmitCauseIsRaisedByEnablingItOverAnEmptyHoldingRegister) {
  Quiet(kCom1);
  // 0x0D enables every cause but transmit, whose bit is 0x02. Going to 0x0F is then the edge under
  // test.
  Out(kCom1, kIer, 0x0D);
  EXPECT_EQ(In(kCom1, kIir), 0x01);
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(In(kCom1, kIir), 0x02);
  EXPECT_EQ(In(kCom1, kIir), 0x01);
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(In(kCom1, kIir), 0x01) << "rewriting the same enable is no new edge";
  Out(kCom1, kIer, 0x0D);
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(In(kCom1, kIir), 0x02);

  // While the line takes nothing the byte stays in the holding register.
  Line(1).accepting = false;
  Out(kCom1, kData, 'a');
  EXPECT_EQ(In(kCom1, kIir), 0x01) << "writing the holding register acknowledged the cause";
  EXPECT_EQ(In(kCom1, kLsr) & 0x60, 0x00);
  Out(kCom1, kIer, 0x0D);
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(In(kCom1, kIir), 0x01) << "no transmit cause while the holding register is full";
  EXPECT_EQ(Line(1).output, "");
  Line(1).accepting = true;
  // Nothing else touches the bus after the line starts accepting, so this read itself moves the
  // held byte out before reporting both transmit registers empty.
  EXPECT_EQ(In(kCom1, kLsr) & 0x60, 0x60);
  EXPECT_EQ(Line(1).output, "a");
  EXPECT_EQ(In(kCom1, kIir), 0x02) << "the byte leaving empties the holding register";
}

TEST_F(EmulatedUartBusTest, Out2GatesTheInterruptOutput) {
  // 0x03 sets DTR and RTS but leaves out OUT2, bit 0x08.
  Quiet(kCom1, 0x03);
  Hook(4, Irq4);
  bus.EnableInterrupts();
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{}) << "without OUT2 the request does not reach the controller";
  Out(kCom1, kMcr, 0x0B);
  EXPECT_EQ(Taken(), Events{"4:2"}) << "delivered within the write that raised OUT2";
  // OUT2 stays inside the emulated card: 0x0B was written, yet the line is given only DTR and RTS.
  EXPECT_EQ(Line(1).modem_control, 0x03);
  EXPECT_EQ(bus.InService(false), 0) << "the routine ended the interrupt";
}

TEST_F(EmulatedUartBusTest, DeliveryIsSynchronousOnAccessEnableAndWaitPass) {
  Quiet(kCom1);
  Hook(4, Irq4);
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{}) << "interrupts are off";
  bus.EnableInterrupts();
  EXPECT_EQ(Taken(), Events{"4:2"});
  EXPECT_TRUE(bus.InterruptsEnabled()) << "the return from interrupt restores the flag";

  // Input arriving on the line is delivered at the next wait pass, after the host hook.
  Line(1).input = {'h', 'i'};
  EXPECT_EQ(Taken(), Events{});
  // Only the difference counts, as earlier steps may have run the hook already.
  const int hooks = wait_hooks;
  bus.WaitPass();
  EXPECT_EQ(wait_hooks, hooks + 1);
  EXPECT_EQ(Taken(), (Events{"4:4", "4:4"}));
  EXPECT_EQ(log.received, "hi");

  // ... or within the register read that brought it in.
  Line(1).input = {'!'};
  In(kCom1, kLsr);
  EXPECT_EQ(Taken(), Events{"4:4"});
  EXPECT_EQ(log.received, "hi!");

  // A change of the modem signals, seen by a status read, interrupts too.
  Line(1).signals &= ~kLineDcd;
  // The mask keeps carrier (0x80) and its change bit (0x08): 0x08 alone means carrier is gone and
  // has just changed.
  EXPECT_EQ(In(kCom1, kMsr) & 0x88, 0x08);
  EXPECT_EQ(Taken(), Events{}) << "the read that saw the change also cleared it";
  // Carrier returning is a second change. This time a wait pass sees it first, and the routine's
  // own status read clears it.
  Line(1).signals |= kLineDcd;
  bus.WaitPass();
  EXPECT_EQ(Taken(), Events{"4:0"});
}

TEST_F(EmulatedUartBusTest, LoopbackTurnsTheLineBackOnItself) {
  Quiet(kCom1, 0x08);
  // Queued before loopback begins and left on the line until the end of the test, where it must
  // still arrive.
  Line(1).input = {'q'};
  Out(kCom1, kMcr, 0x1F);
  // 0x1F is the loopback bit 0x10 with all four outputs on, so all four modem inputs read as on.
  EXPECT_EQ(In(kCom1, kMsr) & 0xF0, 0xF0);
  Out(kCom1, kData, 'z');
  EXPECT_EQ(In(kCom1, kLsr) & 0x61, 0x61);
  EXPECT_EQ(In(kCom1, kData), 'z');
  EXPECT_EQ(In(kCom1, kLsr) & 0x01, 0x00) << "the line's own input is not read in loopback";
  EXPECT_EQ(Line(1).output, "");

  struct Case {
    uint8_t mcr;
    uint8_t signals;
  };
  // One output at a time: DTR feeds DSR, RTS feeds CTS, OUT1 feeds ring and OUT2 feeds carrier.
  const Case cases[] = {{0x11, kLineDsr}, {0x12, kLineCts}, {0x14, kLineRi}, {0x18, kLineDcd}};
  for (const Case& c : cases) {
    Out(kCom1, kMcr, c.mcr);
    EXPECT_EQ(In(kCom1, kMsr) & 0xF0, c.signals) << int(c.mcr);
  }
  Out(kCom1, kMcr, 0x0B);
  EXPECT_EQ(In(kCom1, kLsr) & 0x01, 0x01) << "out of loopback the line is read again";
  EXPECT_EQ(In(kCom1, kData), 'q');
}

TEST_F(EmulatedUartBusTest, ModemStatusReportsChangesOnce) {
  Quiet(kCom1);
  EXPECT_EQ(In(kCom1, kMsr), kLineDcd | kLineCts | kLineDsr);
  struct Case {
    uint8_t signals;
    uint8_t msr;
  };
  // Rows run in order and each change is relative to the row before, so they cannot be shuffled.
  // Ring sets its change bit only when it ends. The last row's 0x0B is carrier 0x08, DSR 0x02 and
  // CTS 0x01 together.
  const Case cases[] = {
      {kLineCts | kLineDsr, kLineCts | kLineDsr | 0x08},                        // carrier lost
      {kLineDsr, kLineDsr | 0x01},                                              // CTS dropped
      {0, 0x02},                                                                // DSR dropped
      {kLineRi, kLineRi},                                                       // ring starts
      {0, 0x04},                                                                // ring ends
      {kLineDcd | kLineCts | kLineDsr, kLineDcd | kLineCts | kLineDsr | 0x0B},  // all back
  };
  for (const Case& c : cases) {
    Line(1).signals = c.signals;
    EXPECT_EQ(In(kCom1, kMsr), c.msr) << int(c.signals);
    EXPECT_EQ(In(kCom1, kMsr), c.signals) << "read once, the change is cleared";
  }
  // Changes seen only by wait passes add up until the register is read.
  Line(1).signals = kLineDsr;
  bus.WaitPass();
  Line(1).signals = kLineDcd | kLineDsr;
  bus.WaitPass();
  // Carrier dropped and came back between reads, so it shows as on with its change bit still set;
  // 0x09 is that bit plus the CTS change.
  EXPECT_EQ(In(kCom1, kMsr), kLineDcd | kLineDsr | 0x09);
}

TEST_F(EmulatedUartBusTest, DivisorLatchSetsTheLineSpeed) {
  Quiet(kCom1);
  Out(kCom1, kIer, 0x05);
  // 0x80 is DLAB, which turns offsets 0 and 1 into the divisor's low and high bytes; 0x03 is eight
  // data bits, no parity, one stop bit.
  Out(kCom1, kLcr, 0x83);
  // Divisor 0x30 is 48, and 115200 / 48 gives the 2400 checked below.
  Out(kCom1, kData, 0x30);
  Out(kCom1, kIer, 0x00);
  EXPECT_EQ(In(kCom1, kLcr), 0x83);
  EXPECT_EQ(In(kCom1, kData), 0x30);
  EXPECT_EQ(In(kCom1, kIer), 0x00);
  EXPECT_EQ(Line(1).output, "") << "with DLAB set, offset 0 is the divisor, not the line";
  Out(kCom1, kLcr, 0x03);
  EXPECT_EQ(Line(1).speed, 2400u);
  EXPECT_EQ(Line(1).format, 0x03);
  EXPECT_EQ(In(kCom1, kIer), 0x05) << "the enable register kept its value";

  Out(kCom1, kLcr, 0x80);
  Out(kCom1, kData, 0x01);
  // Clears DLAB and sets seven data bits, even parity, one stop bit. The divisor is now 1, as its
  // high byte is still zero from before.
  Out(kCom1, kLcr, 0x1A);
  EXPECT_EQ(Line(1).speed, 115200u);
  EXPECT_EQ(Line(1).format, 0x1A);
  Out(kCom1, kData, 'k');
  EXPECT_EQ(Line(1).output, "k");
}

TEST_F(EmulatedUartBusTest, MasksHoldRequestsUntilUnmasked) {
  Quiet(kCom1);
  // Sets the vector without Hook, which would also unmask the line.
  bus.SetVector(0x0C, Irq4);
  bus.EnableInterrupts();
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{}) << "line 4 is masked";
  bus.WriteMask(false, 0xEF);
  EXPECT_EQ(Taken(), Events{"4:2"}) << "unmasking delivers at once";
  EXPECT_EQ(bus.ReadMask(false), 0xEF);
}

TEST_F(EmulatedUartBusTest, SecondControllerIsCascadedOnLineTwo) {
  bus.Connect(kCom4, 4, 10);
  Quiet(kCom4);
  bus.SetVector(0x72, Irq10);
  bus.WriteMask(true, 0xFB);
  bus.EnableInterrupts();
  Out(kCom4, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{}) << "the cascade line is masked on the master";
  bus.WriteMask(false, 0xFB);
  EXPECT_EQ(Taken(), Events{"10:2"});
  EXPECT_EQ(log.master_in_service, 0x04);
  EXPECT_EQ(log.second_in_service, 0x04);
  EXPECT_EQ(bus.InService(false), 0);
  EXPECT_EQ(bus.InService(true), 0);

  // A card jumpered to line 2 arrives on line 9.
  bus.Connect(kCom4, 4, 2);
  bus.SetVector(0x71, Irq9);
  bus.WriteMask(true, 0xFD);
  // Clearing and setting the transmit enable raises a fresh cause, since the earlier one was
  // acknowledged.
  Out(kCom4, kIer, 0x0D);
  Out(kCom4, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{"9:2"});
}

TEST_F(EmulatedUartBusTest, LinesInServiceHoldBackEqualAndLowerPriorities) {
  bus.Connect(kCom3, 3, 5);
  Quiet(kCom1);
  Quiet(kCom2);
  Quiet(kCom3);
  Hook(3, Irq3);
  Hook(4, Irq4);
  Hook(5, Irq5);
  bus.EnableInterrupts();

  log.eoi = false;
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{"4:2"});
  EXPECT_EQ(bus.InService(false), 0x10);
  log.eoi = true;
  Out(kCom3, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{}) << "line 5 waits while line 4 is in service";
  Out(kCom2, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{"3:2"}) << "line 3 goes ahead of line 4";
  EXPECT_EQ(log.master_in_service, 0x18);
  bus.EndOfInterrupt(false);  // line 4's
  EXPECT_EQ(Taken(), Events{"5:2"});
  EXPECT_EQ(bus.InService(false), 0);

  // A line nobody hooked is acknowledged as a default routine would.
  Quiet(kCom1);
  // With interrupts off the cause waits until the vector is empty; the bus must then end the
  // interrupt itself.
  bus.SetVector(0x0C, nullptr);
  bus.EnableInterrupts();
  Out(kCom1, kIer, 0x0F);
  EXPECT_EQ(bus.InService(false), 0);
  Out(kCom2, kIer, 0x0D);
  Out(kCom2, kIer, 0x0F);
  EXPECT_EQ(Taken(), Events{"3:2"}) << "the unhooked line was left in service by nobody";
}

TEST_F(EmulatedUartBusTest, NothingAnswersAtAnAddressWithoutAUart) {
  EXPECT_EQ(bus.In(0x100), 0xFF);
  bus.Out(0x100, 0x12);
  EXPECT_EQ(bus.In(0x100), 0xFF);
  bus.Connect(0x100, 2, 3);  // a UART at a non-standard base serves the port being opened
  Quiet(0x100);
  Out(0x100, kData, 'n');
  EXPECT_EQ(Line(2).output, "n");
}

// The line side bridged to a host stream: a socket pair stands for the caller's connection.
class HostLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    stream = platform::host::SerialStream::Open("fd:" + std::to_string(fds[0]));
    ASSERT_TRUE(stream);
    // The same stream serves whichever port is asked for, and the wait hook marks it due.
    bus = std::make_unique<EmulatedUartBus>([this](uint8_t) { return stream.get(); },
                                            [this] { stream->MarkDue(); });
    bus->DisableInterrupts();
    bus->Out(kCom1 + kMcr, 0x0B);
    // Reads off the modem changes from start-up so that later change bits belong to the test.
    bus->In(kCom1 + kMsr);
  }
  void TearDown() override {
    // The bus uses the stream and the stream uses the descriptor, so they go in that order.
    bus.reset();
    stream.reset();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // Repeats step until done answers true or a second has passed.
  template <typename Done>
  bool Within(Done done) {
    // The deadline is checked only after a failed try, so the condition is tested at least once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
  }

  int fds[2] = {-1, -1};
  std::unique_ptr<platform::host::SerialStream> stream;
  std::unique_ptr<EmulatedUartBus> bus;
};

TEST_F(HostLineTest, BytesTravelBothWaysAndHangUpDropsCarrier) {
  for (char c : std::string("hello")) bus->Out(kCom1 + kData, static_cast<uint8_t>(c));
  bus->WaitPass();
  std::string sent;
  ASSERT_TRUE(Within([&] {
    char buf[16];
    pollfd p{fds[1], POLLIN, 0};
    // A stream socket may hand the text over in pieces, so reads add up until five bytes are
    // there.
    if (poll(&p, 1, 10) == 1) sent.append(buf, static_cast<size_t>(read(fds[1], buf, sizeof buf)));
    return sent.size() >= 5;
  }));
  EXPECT_EQ(sent, "hello");

  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  std::string got;
  ASSERT_TRUE(Within([&] {
    if (bus->In(kCom1 + kLsr) & 0x01) got.push_back(static_cast<char>(bus->In(kCom1 + kData)));
    return got.size() == 3;
  })) << "the status register alone brings received bytes in";
  EXPECT_EQ(got, "abc");

  // 0xB0 covers carrier, DSR and CTS, leaving out ring and the change bits.
  EXPECT_EQ(bus->In(kCom1 + kMsr) & 0xB0, kLineDcd | kLineCts | kLineDsr);
  close(fds[1]);
  // Tells TearDown that this end is already closed.
  fds[1] = -1;
  uint8_t deltas = 0;
  ASSERT_TRUE(Within([&] {
    const uint8_t msr = bus->In(kCom1 + kMsr);
    // Reading clears the change bits, so they are gathered over all the polls.
    deltas |= msr & 0x0F;
    return !(msr & kLineDcd);
  })) << "modem status reads alone see the hang-up";
  EXPECT_EQ(deltas & 0x08, 0x08);
}

}  // namespace
