// SPDX-License-Identifier: GPL-3.0-or-later
// The local half of session I/O (a local session: BaudRate 0, nothing is sent).
#include "door/screen_io.h"

#include "door/session.h"
#include "platform/keyboard.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

using ScreenIo = DoorTest;

// PrintLine finishes the row Print began, so "ab" and "cd" share row 1 and "e" opens row 2.
TEST_F(ScreenIo, LinesEndWithLineFeedThenCarriageReturn) {
  Print("ab");
  PrintLine("cd");
  Print("e");
  EXPECT_EQ(console.Row(1), "abcd");
  EXPECT_EQ(console.Row(2), "e");
  // Zero new lines must leave the cursor where it is. From row 2 two more lead to row 4, and
  // column 1 there shows that the carriage return was done as well as the line feed.
  NewLines(0);
  EXPECT_EQ(console.WhereY(), 2);
  NewLines(2);
  EXPECT_EQ(console.WhereY(), 4);
  EXPECT_EQ(console.WhereX(), 1);
}

// PutChar passes the bell byte over on the local side, while Print turns it into one local bell.
// In both cases it takes up no column, so "a" and "b" end up side by side.
TEST_F(ScreenIo, BellRingsLocallyOnlyThroughPrint) {
  PutChar(7);
  EXPECT_EQ(console.bells, 0);
  Print("a\ab");
  EXPECT_EQ(console.bells, 1);
  EXPECT_EQ(console.Row(1), "ab");
}

// The poll count stands for runs of the watchdog, since each run looks at the keyboard once. It is
// zeroed before each half so that the two counts do not add up: six characters in one Print cost
// one poll, three PutChar calls cost three.
TEST_F(ScreenIo, WatchdogRunsOncePerStringInLocalModeButOncePerCharacter) {
  keyboard.polls = 0;
  Print("abcdef");
  EXPECT_EQ(keyboard.polls, 1);
  keyboard.polls = 0;
  for (char c : std::string("abc")) PutChar(static_cast<uint8_t>(c));
  EXPECT_EQ(keyboard.polls, 3);
}

TEST_F(ScreenIo, ColourAndCursorFollowTheGraphicsMode) {
  SetColour(0x1E);
  EXPECT_EQ(console.Attribute(), 0x1E);
  GotoXY(10, 5);
  EXPECT_EQ(console.WhereX(), 10);
  EXPECT_EQ(console.WhereY(), 5);

  // In graphics mode 1 colour and cursor calls are ignored, so attribute 0x1E and row 5 from the
  // calls above must survive both of the next ones.
  DoorSession.GraphicsMode = 1;
  SetColour(0x4F);
  GotoXY(1, 1);
  EXPECT_EQ(console.Attribute(), 0x1E);
  EXPECT_EQ(console.WhereY(), 5);
  Print("x");
  ClearScreen();  // still clears in ASCII
  EXPECT_EQ(console.Row(5), "");
  EXPECT_EQ(console.WhereY(), 1);
}

// The title is needed although only the text is compared: with an empty title the status line is
// not drawn at all.
TEST_F(ScreenIo, ClearScreenRedrawsTheStatusLine) {
  DoorSession.StatusTitle = "T";
  DoorSession.StatusText = std::string(55, '=');
  Print("junk");
  ClearScreen();
  EXPECT_EQ(console.Row(1), "");
  EXPECT_EQ(console.Row(25).substr(0, 55), std::string(55, '='));
  EXPECT_EQ(console.Attribute(), 15);
}

int watchdog_runs = 0;
int status_redraws = 0;
uint8_t sysop_scan = 0;

// Screen I/O knows the watchdog, the sysop's keys and the status line only as the hooks it is
// handed: each runs where it must, and without them output and keys still work.
TEST_F(ScreenIo, RunsTheHooksItIsHanded) {
  watchdog_runs = status_redraws = sysop_scan = 0;
  ScreenAttach({.watchdog = [] { return ++watchdog_runs > 0; },
                .sysop_key = [](uint8_t scan) { sysop_scan = scan; },
                .status_line = [] { ++status_redraws; }});
  Print("ab");
  EXPECT_EQ(watchdog_runs, 1);
  ClearScreen();
  EXPECT_EQ(status_redraws, 1);
  keyboard.TypeExtended(platform::kScanF1);
  EXPECT_FALSE(CheckLocalKeyboard());
  EXPECT_EQ(sysop_scan, platform::kScanF1);

  ScreenAttach({});
  watchdog_runs = status_redraws = sysop_scan = 0;
  Print("cd");
  ClearScreen();
  const uint16_t minutes = DoorSession.MinutesLeft;
  keyboard.TypeExtended(platform::kScanUp);  // the sysop's time key, with nobody to hear it
  EXPECT_FALSE(CheckLocalKeyboard());
  EXPECT_EQ(DoorSession.MinutesLeft, minutes);
  keyboard.Type("k");
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(watchdog_runs + status_redraws + sysop_scan, 0);
  EXPECT_EQ(console.Row(1), "");
  DoorDefaults();  // the session's own hooks again
}

// The whole row is wiped, not just the part right of the cursor: the call comes at column 71, yet
// the 70 characters before it go too. Both graphics modes must leave the same local result.
TEST_F(ScreenIo, ClearToEolBlanksTheLineAndReturns) {
  Print(std::string(70, 'x'));
  ClearToEol();
  EXPECT_EQ(console.Row(1), "");
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);  // 79 spaces do not wrap
  DoorSession.GraphicsMode = 1;
  Print("yyy");
  ClearToEol();
  EXPECT_EQ(console.Row(1), "");
  EXPECT_EQ(console.WhereY(), 1);
}

// An ordinary key is only reported, so a second look still finds it and GetKey can fetch it. An
// extended key is the sysop's: it is acted on, removed and not reported, and it sets the idle
// count back to 0.
TEST_F(ScreenIo, OrdinaryLocalKeyStaysExtendedKeyIsTaken) {
  keyboard.Type("a");
  EXPECT_TRUE(CheckLocalKeyboard());
  EXPECT_TRUE(CheckLocalKeyboard());
  EXPECT_EQ(GetKey(), 'a');

  keyboard.TypeExtended(platform::kScanF1);
  DoorSession.IdleMinutes = 3;
  EXPECT_FALSE(CheckLocalKeyboard());
  EXPECT_EQ(DoorSession.IdleMinutes, 0);
  platform::KeyWord key;
  EXPECT_FALSE(keyboard.Peek(key));
}

// The F1 at the head of the buffer must be swallowed inside the wait, not returned, and the wait
// then goes on until the late 'x' arrives.
TEST_F(ScreenIo, GetKeyNeverReturnsSysopKeysAndBacksOff) {
  keyboard.TypeExtended(platform::kScanF1);
  keyboard.TypeLater(20, {'x', 0});
  DoorSession.IdleMinutes = 2;
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(DoorSession.IdleMinutes, 0);
  // Polls come after 0, 1, 2, ... 5, 5, ... released slices.
  EXPECT_GT(clock.slices, 20);
}

// Purging is for what the caller sent. In a local session there is no port to empty, and keys
// typed ahead must stay.
TEST_F(ScreenIo, PurgeInputInLocalModeKeepsTypeAhead) {
  keyboard.Type("zz");
  PurgeInput();
  EXPECT_EQ(GetKey(), 'z');
}

// One editing run: the keys typed, the field width, and the line handed back. The cursor can stand
// further right than the result ends, because trailing blanks are dropped only from the result.
struct LineCase {
  const char* keys;
  uint8_t max_len;
  const char* result;
  int cursor;  // column after the editing: right after the text as typed
};

TEST_F(ScreenIo, InputLineEditsOneUpperCaseLine) {
  // For "  a b  " the two leading blanks are refused, then five characters are accepted, so the
  // cursor is in column 6 while the result has three. For "abcd" in a field of three the d is
  // lost, two backspaces leave "A", and x makes it "AX" with the cursor in column 3.
  const LineCase cases[] = {
      {"abc\r", 10, "ABC", 4},
      {"  a b  \r", 10, "A B", 6},   // no leading blank; trailing ones dropped
      {"abcdef\r", 3, "ABC", 4},     // full: more characters are ignored
      {"abcd\b\bx\r", 3, "AX", 3},   // backspace still acts when full
      {"ab\tc\r", 10, "ABC", 4},     // tab does nothing
      {"abc\033de\r", 10, "DE", 3},  // escape rubs out the text
      {"\b\r", 10, "", 1},
      {"\xe4q\r", 10, "\xe4Q", 3},  // only a-z change
  };
  for (const LineCase& c : cases) {
    // Each case must begin at column 1 of row 1, as the expected cursor columns are counted from
    // there.
    console.ClearWindow();
    keyboard.Type(c.keys);
    EXPECT_EQ(InputLine(c.max_len, 15), c.result) << c.keys;
    // The text stands at the start of the field, the cursor right after it.
    EXPECT_EQ(console.Row(1), c.result) << c.keys;
    EXPECT_EQ(console.WhereX(), c.cursor) << c.keys;
    EXPECT_EQ(console.Attribute(), 15);
  }
}

// The bar's attribute is the background times 16 plus the text colour: 1 * 16 + 14 = 0x1E. The
// Enter key is held back so that the wait releases time slices, and the slice hook can read the
// last field column while editing is still going on.
TEST_F(ScreenIo, InputLineFieldColourUsesInputBackground) {
  DoorSession.InputBackground = 1;
  keyboard.Type("a");
  keyboard.TypeLater(10, {'\r', 0});
  int field_attr = -1;
  clock.on_slice = [&] { field_attr = console.AttrAt(5, 1); };
  InputLine(5, 14);
  EXPECT_EQ(field_attr, 0x1E);  // the bar while editing
  // Afterwards the field and one column beyond it are plain.
  for (int col = 1; col <= 6; ++col) EXPECT_EQ(console.AttrAt(col, 1), 14) << col;
}

// Pause waits for changes of the seconds value, so a pause of n lasts between n - 1 and n seconds.
// Starting at hundredth 99 the first change is 10 ms away; starting at hundredth 0 three changes
// take the full 3000 ms.
TEST_F(ScreenIo, PauseCountsSecondChanges) {
  uint64_t start = clock.TimeOfDayMs();
  Pause(0);
  EXPECT_EQ(clock.TimeOfDayMs(), start);
  clock.Set(12, 0, 0, 99);
  start = clock.TimeOfDayMs();
  Pause(1);  // the next change of the seconds value comes almost at once
  EXPECT_LE(clock.TimeOfDayMs() - start, 30u);
  clock.Set(12, 0, 0, 0);
  start = clock.TimeOfDayMs();
  Pause(3);
  EXPECT_GE(clock.TimeOfDayMs() - start, 3000u);
  EXPECT_LE(clock.TimeOfDayMs() - start, 3020u);
}

// The hundredths are cut off, not rounded: 23 * 3600 + 59 * 60 + 59 = 86399. Rounding up would
// give 86400, which is no second of the day.
TEST_F(ScreenIo, ClockSecondsIgnoresHundredths) {
  clock.Set(23, 59, 59, 99);
  EXPECT_EQ(ClockSeconds(), 86399u);
}

// The first five fields are what the fake system answers to each probe, the last two what the
// detection must conclude. 0x4680, 0x1600 and 0xFF are the answers that find nothing.
struct MultitaskerCase {
  uint8_t dos_major;
  uint8_t double_dos_al;
  uint16_t ax_4680;
  uint16_t ax_1600;
  uint8_t desqview_al;
  uint8_t kind;
  const char* code;
};

// DOS 6 alone gives kind 1, but a Windows answer turns it into 3, and a DESQview answer on top of
// that into 2. Changing the order of the probes would change these results.
TEST_F(ScreenIo, DetectMultitaskerLaterTestsOverride) {
  const MultitaskerCase cases[] = {
      {4, 0, 0x4680, 0x1600, 0xFF, 0, "DO"},  {6, 0, 0x4680, 0x1600, 0xFF, 1, "DS"},
      {10, 0, 0x4680, 0x1600, 0xFF, 5, "O1"}, {20, 0, 0x4680, 0x1600, 0xFF, 6, "O2"},
      {3, 2, 0x4680, 0x1600, 0xFF, 4, "DD"},  {6, 0, 0x0000, 0x1600, 0xFF, 3, "WI"},
      {6, 0, 0x4680, 0x1603, 0xFF, 3, "WI"},  {6, 0, 0x4680, 0x1680, 0xFF, 1, "DS"},
      {6, 0, 0x0000, 0x1600, 0x00, 2, "DV"},
  };
  for (const MultitaskerCase& c : cases) {
    // Every answer is set anew for each row, so nothing found in one row can leak into the next.
    system.dos_version = {c.dos_major, 0};
    system.double_dos_al = c.double_dos_al;
    system.windows_4680_ax = c.ax_4680;
    system.windows_1600_ax = c.ax_1600;
    system.desqview_al = c.desqview_al;
    DetectMultitasker();
    EXPECT_EQ(DoorSession.MultitaskerKind, c.kind) << c.code;
    EXPECT_EQ(DoorSession.MultitaskerCode.str(), c.code);
  }
}

// Kinds 1, 3 and 6 share the multiplex call, kind 2 pauses DESQview and kind 4 goes to DoubleDOS.
// Kinds 0 and 5 add to none of these counters, which is why seven calls make only five counts.
TEST_F(ScreenIo, GiveTimeSliceCallsTheHostOfItsKind) {
  for (uint8_t kind : {0, 1, 2, 3, 4, 5, 6}) {
    DoorSession.MultitaskerKind = kind;
    GiveTimeSlice();
  }
  EXPECT_EQ(system.multiplex_releases, 3);  // DOS 5+, Windows, OS/2 2.x
  EXPECT_EQ(system.desqview_pauses, 1);
  EXPECT_EQ(system.double_dos_ticks, 1);
}

}  // namespace

}  // namespace door
