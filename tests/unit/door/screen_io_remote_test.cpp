// SPDX-License-Identifier: GPL-3.0-or-later
// Session I/O, watchdogs and chat with a caller on a FOSSIL port.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "comm/port.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "door/status_line.h"
#include "door/sysop_console.h"
#include "platform/keyboard.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

constexpr uint16_t kLine =
    platform::kFossilRoom | platform::kFossilDrained | platform::kFossilCarrier;
constexpr uint16_t kNoCarrier = platform::kFossilRoom | platform::kFossilDrained;

class RemoteDoor : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    platform::TheMachine().fossil = &fossil;
    DoorSession.BaudRate = 2400;
    DoorSession.PortIndex = 0;
    DoorSession.StatusTitle = "T";
    ASSERT_TRUE(comm::PortOpen());
    fossil.sent.clear();
  }
  void TearDown() override {
    platform::TheMachine().fossil = nullptr;
    DoorTest::TearDown();
  }
  std::string Sent() {
    std::string s = fossil.sent;
    fossil.sent.clear();
    return s;
  }
  int DtrCalls() const { return static_cast<int>(fossil.CallsOf(0x06).size()); }

  fakes::FakeFossil fossil;
};

TEST_F(RemoteDoor, ColourSequenceIsSentWholeEveryTime) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x1E, "\033[0;1;44;33m"}, {0x8F, "\033[0;5;1;40;37m"}, {0x07, "\033[0;40;37m"},
      {0x4C, "\033[0;1;41;31m"}, {0xF1, "\033[0;5;47;34m"},
  };
  for (auto [attr, seq] : cases) {
    SetColour(attr);
    SetColour(attr);
    EXPECT_EQ(Sent(), std::string(seq) + seq);
    EXPECT_EQ(console.Attribute(), attr);
  }
  DoorSession.GraphicsMode = 1;
  SetColour(0x1E);
  GotoXY(3, 4);
  EXPECT_EQ(Sent(), "");
}

TEST_F(RemoteDoor, TerminalControlSequences) {
  ClearScreen();
  EXPECT_EQ(Sent(), "\033[0;1;40;37m  \033[2J\033[H");
  GotoXY(5, 10);
  EXPECT_EQ(Sent(), "\033[10;5H");
  ClearToEol();
  EXPECT_EQ(Sent(), "\r\033[K");
  PrintLine("");
  PutChar(7);
  EXPECT_EQ(Sent(), "\n\r\a");
  EXPECT_EQ(console.bells, 0);

  DoorSession.GraphicsMode = 1;
  ClearScreen();
  EXPECT_EQ(Sent(), "\f");
  ClearToEol();
  EXPECT_EQ(Sent(), "\r" + std::string(79, ' ') + "\r");
}

TEST_F(RemoteDoor, LocalKeyComesFirst) {
  fossil.input = {'r'};
  keyboard.Type("l");
  EXPECT_EQ(GetKey(), 'l');
  EXPECT_EQ(GetKey(), 'r');
  fossil.input = {'1', '2'};
  PurgeInput();
  EXPECT_TRUE(fossil.input.empty());
}

TEST_F(RemoteDoor, CarrierLossEndsOnTheNextByteWith1001) {
  fossil.status = kNoCarrier;
  WatchScreen();
  EXPECT_EQ(ExitCodeOf([&] { Print("hello"); }), 1001);
  EXPECT_EQ(fossil.sent, "");
  EXPECT_NE(seen.find("CARRIER LOST. Program Exiting."), std::string::npos);
}

// A line that has hung up ends every time slice at once; a wait without a caller sleeps
// instead, and still lasts its time (the sysop reads the last words).
TEST_F(RemoteDoor, PauseWithoutACallerSleepsInsteadOfSpinning) {
  fossil.status = kNoCarrier;
  DoorSession.MultitaskerKind = 1;  // slices go to the clock
  clock.slice_ms = 0;               // over at once, as a hung-up line makes them
  clock.on_slice = [this] {
    if (clock.slices > 1000) throw std::runtime_error("Pause spins");
  };
  const uint64_t started = clock.TimeOfDayMs();
  EXPECT_NO_THROW(Pause(2));
  EXPECT_GE(clock.TimeOfDayMs() - started, 1000u);
  EXPECT_LE(clock.slices, 60u);  // each pass slept; spinning would take no time at all
  EXPECT_GE(clock.delayed_ms, 1000u);
}

// The host asking the door to stop (SIGTERM from the BBS) ends it as a lost carrier does, at
// the next byte or key wait, in a local session too; nothing more goes to the caller and the
// end waits for nobody.
TEST_F(RemoteDoor, StopRequestEndsLikeALostCarrier) {
  struct Case {
    uint32_t baud;
    bool at_key_wait;
  };
  for (const Case c : {Case{2400, false}, Case{2400, true}, Case{0, false}, Case{0, true}}) {
    DoorSession.BaudRate = c.baud;
    static bool hook_ran;
    hook_ran = false;
    DoorSession.ExitHook = [] { hook_ran = true; };
    system.stop_requested = true;
    const int slices = clock.slices;
    clock.on_slice = [&] { keyboard.Type("x"); };  // a door that did not stop gets its key
    const int code = ExitCodeOf([&] {
      if (c.at_key_wait) {
        GetKey();
      } else {
        Print("hello");
      }
    });
    EXPECT_EQ(code, 1001) << c.baud << c.at_key_wait;
    EXPECT_TRUE(hook_ran);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(clock.slices, slices) << "the end paused";
    system.stop_requested = false;
  }
  clock.on_slice = nullptr;
  DoorSession.ExitHook = nullptr;
}

// The watchdog runs before every byte of a string: a sysop key typed in the middle of it is
// acted on there, and a carrier that goes mid-string ends the door before the next byte.
TEST_F(RemoteDoor, RemoteSendRunsTheWatchdogBeforeEveryByte) {
  std::string text;
  for (int i = 0; i < 700; ++i) text += static_cast<char>('A' + i % 26);
  struct Case {
    const char* name;
    int carrier_for;  // 03h answers with carrier before it goes; -1: it stays
    std::size_t sent;
    int keyboard_tests;
    int32_t minutes;
    int exit_code;
  };
  // Each byte asks 03h three times (the watchdog's carrier test, the carrier test before the
  // byte goes, the room test) and tests the keyboard once; taking the sysop's key is one more.
  const Case cases[] = {{"steady line", -1, 700, 701, 62, -1},
                        {"carrier goes", 12, 4, 6, 62, 1001}};
  for (const Case& c : cases) {
    fossil.calls.clear();
    fossil.sent.clear();
    fossil.status = c.carrier_for < 0 ? kLine : kNoCarrier;
    fossil.status_script.assign(std::max(c.carrier_for, 0), kLine);
    keyboard.Clear();
    keyboard.TypeLater(4, {0, platform::kScanUp});
    DoorSession.MinutesLeft = 60;
    EXPECT_EQ(ExitCodeOf([&] { RemoteSend(text); }), c.exit_code) << c.name;
    EXPECT_EQ(fossil.sent, text.substr(0, c.sent)) << c.name;
    EXPECT_EQ(fossil.CallsOf(0x0B).size(), c.sent) << c.name;
    EXPECT_EQ(keyboard.polls, c.keyboard_tests) << c.name;
    // The sysop's key at the fourth byte: three minutes more, one counted by the watchdog.
    EXPECT_EQ(DoorSession.MinutesLeft, c.minutes) << c.name;
  }
}

TEST_F(RemoteDoor, HangUpStopsPulsingWhenCarrierGoes) {
  // Carrier before the first pulse, gone after it.
  fossil.status_script = {kLine};
  fossil.status = kNoCarrier;
  EXPECT_TRUE(HangUp());
  EXPECT_EQ(DtrCalls(), 2);
  EXPECT_EQ(clock.delayed_ms, 200u);
  EXPECT_EQ(fossil.sent.find("+++"), std::string::npos);
  platform::KeyWord key;
  EXPECT_FALSE(keyboard.Peek(key));  // Alt-H is stored in local sessions only
}

TEST_F(RemoteDoor, HangUpOnAModemThatKeepsCarrier) {
  EXPECT_FALSE(HangUp());
  std::string sent = Sent();
  int pluses = 0;
  for (std::size_t at = sent.find("+++"); at != std::string::npos; at = sent.find("+++", at + 1))
    ++pluses;
  EXPECT_EQ(pluses, 3);
  EXPECT_NE(sent.find("+++ATH\n\r"), std::string::npos);
  // Six growing pulses, then one per modem command.
  EXPECT_EQ(DtrCalls(), 2 * (6 + 3));
  EXPECT_EQ(clock.delayed_ms, 2u * (100 + 200 + 300 + 400 + 500 + 600) + 2u * (100 + 200 + 300));
}

TEST_F(RemoteDoor, IdleWarningRingsOnTheCallerOnly) {
  DoorSession.MinutesLeft = 100;
  for (int i = 0; i < 4; ++i) {
    clock.Advance(60000);
    CheckTimeLimits();
  }
  EXPECT_EQ(Sent(), "\a\a\a\a\a\a");
  EXPECT_EQ(console.bells, 0);
}

class RemoteChat : public RemoteDoor {
 protected:
  // Caller and sysop bytes arrive one per released slice, in this order ('s' sysop).
  void Script(std::vector<std::pair<char, char>> steps) {
    steps_ = std::move(steps);
    clock.on_slice = [this] {
      if (next_ >= steps_.size()) return;
      auto [who, ch] = steps_[next_++];
      if (who == 's')
        keyboard.Store({static_cast<uint8_t>(ch), 0});
      else
        fossil.input.push_back(static_cast<uint8_t>(ch));
    };
  }
  void DrawCallerScreen() {
    SetColour(0x1E);
    Print("Yellow on blue");
    SetColour(0x0A);
    PrintLine("");
    Print("green");
    GotoXY(7, 2);
    fossil.sent.clear();
  }

 private:
  std::vector<std::pair<char, char>> steps_;
  std::size_t next_ = 0;
};

TEST_F(RemoteChat, AnsiRestoreSendsRowsInTheirColours) {
  DrawCallerScreen();
  Script({{'c', 'h'}, {'c', '\033'}, {'s', 'y'}, {'s', '\033'}});
  SysopChat();
  const std::string sent = Sent();
  EXPECT_NE(sent.find("\033[2J\033[H * Sysop chat started\n\r\n\r"), std::string::npos);
  EXPECT_NE(sent.find("\033[0;1;40;36mh"), std::string::npos) << sent;  // caller: colour 11
  const std::string clear = "DM6000  \033[0m\033[2J\f\033[H";
  const std::size_t restore = sent.find(clear);
  ASSERT_NE(restore, std::string::npos);
  const std::string redraw = sent.substr(restore + clear.size());
  EXPECT_EQ(redraw.rfind("\033[0;1;44;33mYellow on blue\033[0;40;37m", 0), 0u) << redraw;
  int line_ends = 0;
  for (std::size_t at = redraw.find("\n\r"); at != std::string::npos;
       at = redraw.find("\n\r", at + 1))
    ++line_ends;
  EXPECT_EQ(line_ends, 23);
  EXPECT_EQ(redraw.substr(redraw.size() - 18), "\033[2;7H\033[0;1;40;37m");
  EXPECT_EQ(console.Row(1), "Yellow on blue");
  EXPECT_EQ(console.WhereX(), 7);
}

TEST_F(RemoteChat, CallersCursorKeysTypeNothing) {
  Script({{'c', '\033'},
          {'c', '['},
          {'c', 'A'},
          {'c', 'h'},
          {'c', '\x7f'},
          {'c', 'i'},
          {'s', '\033'}});
  SysopChat();
  const std::string sent = Sent();
  const std::size_t started = sent.find(" * Sysop chat started");
  ASSERT_NE(started, std::string::npos);
  const std::string chat = sent.substr(started, sent.find(" * Sysop chat ended") - started);
  EXPECT_NE(chat.find("h\b \bi"), std::string::npos) << chat;  // DEL took the h back
  EXPECT_EQ(chat.find('8'), std::string::npos) << chat;
  EXPECT_EQ(chat.find('A'), std::string::npos) << chat;
}

TEST_F(RemoteChat, AsciiRestoreSendsPlainRowsDownToTheCursor) {
  DoorSession.GraphicsMode = 1;
  PrintLine("first row  ");
  Print("second row");
  fossil.sent.clear();
  Script({{'s', '\033'}});
  SysopChat();
  const std::string sent = Sent();
  const std::size_t restore = sent.find("DM6000  \f");
  ASSERT_NE(restore, std::string::npos) << sent;
  EXPECT_EQ(sent.substr(restore + 9), "first row\n\rsecond row");
}

TEST_F(RemoteChat, BackspaceAtLineStartStillRubsOut) {
  Script({{'c', '\b'}, {'s', '\033'}});
  SysopChat();
  EXPECT_NE(Sent().find("\n\r\n\r\b \b"), std::string::npos);
}

}  // namespace

}  // namespace door
