// SPDX-License-Identifier: GPL-3.0-or-later
// Every byte to and from the caller and the local screen, the terminal sequences, the line
// editor, the waits and the multitasker's time slices.
#include "door/screen_io.h"

#include <string>

#include "comm/port.h"
#include "door/caller_charset.h"
#include "door/caller_keys.h"
#include "door/colours.h"
#include "door/session_record.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace door {

namespace {

constexpr uint32_t kCallerGoneStep = 50;  // ms

// A remote session whose line has lost its carrier.
bool CallerGone() {
  return DoorSession.BaudRate != 0 && !comm::PortCarrier();
}

// Output for the caller passes through RemoteSendChar, which checks the carrier, while the local
// screen is written through the platform console; PutChar and Print feed both. Input merges the
// local keyboard and the caller's keys in GetKey, on which InputLine and PurgeInput are built.
// Waiting loops call GiveTimeSlice, which acts on the kind stored by DetectMultitasker, so
// detection has to run before the first wait. Graphics mode 1 suppresses colour and cursor
// sequences.
platform::Console& Local() {
  return *platform::TheMachine().console;
}
platform::Keyboard& LocalKeys() {
  return *platform::TheMachine().keyboard;
}
platform::System& Dos() {
  return *platform::TheMachine().system;
}

// DOS colour order (1 blue, 2 green, 4 red) to ANSI order (1 red, 2 green, 4 blue).
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Views are cut from these two strings, so their length of 80 is the reason InputLine limits its
// field to 80.
const std::string kSpaces(80, ' ');
const std::string kBackspaces(80, '\b');

ScreenHooks hooks;

void RunWatchdog() {
  if (hooks.watchdog != nullptr) hooks.watchdog();
}

void RedrawStatusLine() {
  if (hooks.status_line != nullptr) hooks.status_line();
}

}  // namespace

void ScreenAttach(const ScreenHooks& attached) {
  hooks = attached;
}

bool CarrierPresent() {
  return DoorSession.BaudRate != 0 && comm::PortCarrier();
}

void RemoteSendChar(uint8_t ch) {
  RunWatchdog();
  if (!CarrierPresent()) return;
  // A UTF-8 caller receives the glyph's UTF-8 bytes.
  for (char b : CallerBytesOf(ch, DoorSession.CallerUtf8))
    comm::PortSendChar(static_cast<uint8_t>(b));
}

void RemoteSend(std::string_view s) {
  if (!CarrierPresent()) {
    RunWatchdog();
    return;
  }
  for (char ch : s) RemoteSendChar(static_cast<uint8_t>(ch));
}

void PutChar(uint8_t ch) {
  // The bell (7) goes to the caller only, so the local machine stays silent.
  if (ch != 7) Local().Write(ch);
  RemoteSendChar(ch);
}

void Print(std::string_view s) {
  RemoteSend(s);
  Local().Write(s);
}

void PrintLine(std::string_view s) {
  Print(s);
  Print("\n\r");
}

void NewLines(uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) PrintLine("");
}

void SetColour(uint8_t attr) {
  // Returning here also leaves the local attribute unchanged, so both screens stay in step.
  if (DoorSession.GraphicsMode == 1) return;
  // The leading 0 resets the terminal, since blink or bright from an earlier colour would
  // otherwise persist. Attribute 0x1E gives ESC[0;1;44;33m: bright, background 1 mapped to 4,
  // foreground 6 mapped to 3.
  std::string seq = "\033[0;";
  if (attr & 0x80) seq += "5;";
  if (attr & 0x08) seq += "1;";
  seq += '4';
  // The mask removes the blink bit before the shift, keeping the index within 0 to 7.
  seq += kAnsiColour[(attr & 0x7F) >> 4];
  seq += ";3";
  seq += kAnsiColour[attr & 7];
  seq += 'm';
  RemoteSend(seq);
  Local().SetAttribute(attr);
}

void ClearScreen() {
  SetColour(kWhite);
  if (DoorSession.GraphicsMode == 1)
    RemoteSendChar(12);
  else
    RemoteSend("  \033[2J\033[H");  // not every terminal homes on a clear
  Local().ClearWindow();
  RedrawStatusLine();
}

// The carriage return comes first, so the whole line is erased, not just the part right of the
// cursor. Blanks stop at 79 to keep the cursor from wrapping past column 80.
void ClearToEol() {
  PutChar(13);
  if (DoorSession.GraphicsMode == 2) {
    RemoteSend("\033[K");
    Local().Write(std::string_view(kSpaces).substr(0, 79));
    Local().Write(13);
  } else {
    Print(std::string_view(kSpaces).substr(0, 79));
    PutChar(13);
  }
}

void GotoXY(uint8_t x, uint8_t y) {
  if (DoorSession.GraphicsMode == 1) return;
  Local().GotoXY(x, y);
  // The sequence takes the row before the column: GotoXY(5, 12) sends ESC[12;5H.
  RemoteSend("\033[" + std::to_string(y) + ";" + std::to_string(x) + "H");
}

void ClearLocalScreen() {
  Local().ClearWindow();
}

bool RemoteCharReady() {
  RunWatchdog();
  return CarrierPresent() && CallerKeyReady();
}

uint8_t RemoteReadChar() {
  RunWatchdog();
  if (!CarrierPresent()) return 0;
  while (!RemoteCharReady()) GiveTimeSlice();
  return TakeCallerKey();
}

bool CheckLocalKeyboard() {
  platform::KeyWord key;
  if (!LocalKeys().Peek(key)) return false;
  if (key.character != 0) return true;
  DoorSession.IdleMinutes = 0;
  LocalKeys().Read();
  if (hooks.sysop_key != nullptr) hooks.sysop_key(key.scan);
  DoorSession.IdleMinutes = 0;
  return false;
}

bool KeyWaiting() {
  return CheckLocalKeyboard() || RemoteCharReady();
}

// Polls grow rarer while nothing arrives: after the first failed poll one slice is given, then
// two, then three, up to KeyPollLimit slices between polls. A limit of 0 polls without giving
// slices.
uint8_t GetKey() {
  int backoff = 0;
  int counter = 0;
  for (;;) {
    if (++counter > backoff) {
      counter = 0;
      if (KeyWaiting()) break;
      if (backoff < DoorSession.KeyPollLimit) ++backoff;
    } else {
      GiveTimeSlice();
    }
  }
  DoorSession.IdleMinutes = 0;
  // The local keyboard is asked again, so a local key wins when both sides have one waiting.
  if (CheckLocalKeyboard()) return LocalKeys().Read().character;
  return RemoteReadChar();
}

void PurgeInput() {
  if (!CarrierPresent()) return;
  // A key sequence half arrived is waited for, so its rest never comes out as letters.
  for (;;) {
    if (KeyWaiting()) {
      // Keys typed locally are discarded too, since KeyWaiting covers both sources.
      GetKey();
    } else if (CallerKeys().Holding()) {
      GiveTimeSlice();
    } else {
      break;
    }
  }
}

std::string InputLine(uint8_t max_len, uint8_t colour) {
  if (max_len > 80) max_len = 80;
  // A named object, so it lasts until the function returns; a temporary would end on this line.
  const CallerTypingText typing;
  // The background fills the high four bits: background 1 with colour 14 gives 30 (0x1E).
  SetColour(static_cast<uint8_t>(DoorSession.InputBackground * 16 + colour));
  Print(std::string_view(kSpaces).substr(0, max_len));
  Print(std::string_view(kBackspaces).substr(0, max_len));
  std::string text;
  for (;;) {
    uint8_t key = GetKey();
    if (key == 13) break;
    if (key == 9) continue;
    if (key == 8) {
      if (!text.empty()) {
        text.pop_back();
        PutChar(8), PutChar(32), PutChar(8);
      }
      continue;
    }
    if (key == 27) {
      for (std::size_t i = 0; i < text.size(); ++i) PutChar(8), PutChar(32), PutChar(8);
      text.clear();
      continue;
    }
    // Ignores a zero key, a leading space and anything beyond the field's width.
    if (key == 0 || (key == 32 && text.empty()) || text.size() >= max_len) continue;
    key = static_cast<uint8_t>(platform::UpperAscii(key));
    text += static_cast<char>(key);
    PutChar(key);
  }
  SetColour(colour);
  // Redraws the field in the plain colour. With max_len 10 and 3 characters typed, 8 blanks move
  // the cursor to offset 11, and 11 backspaces return it to the start for the text.
  Print(std::string_view(kSpaces).substr(0, max_len - text.size() + 1));
  // max_len + 1 backspaces: at most 81, one more than the field's string holds.
  Print(std::string(max_len + 1u, '\b'));
  Print(text);
  // For empty text the search gives npos, and npos + 1 wraps to 0, so the erase does nothing.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void FlushOutput() {
  const uint32_t start = ClockSeconds();
  // A door asked to stop ends without waiting for a caller who does not read.
  while (CarrierPresent() && !comm::PortOutputDrained() && !Dos().StopRequested()) {
    uint32_t now = ClockSeconds();
    if ((now > start ? now - start : start - now) >= 10) break;
    GiveTimeSlice();
  }
}

void Pause(uint16_t seconds) {
  if (seconds == 0) return;
  uint8_t noted = platform::TheMachine().clock->Now().seconds;
  // A door asked to stop (the BBS ending the node) ends without waiting for anyone to read.
  while (seconds > 0 && !Dos().StopRequested()) {
    uint8_t now = platform::TheMachine().clock->Now().seconds;
    GiveTimeSlice();
    // A line that has hung up ends every slice at once: without a caller the wait sleeps.
    if (CallerGone()) platform::TheMachine().clock->Delay(kCallerGoneStep);
    if (now != noted) {
      noted = now;
      --seconds;
    }
  }
}

bool WaitingIsOver() {
  return Dos().StopRequested() || CallerGone();
}

uint32_t ClockSeconds() {
  return platform::TheMachine().clock->SecondsOfDay();
}

void DetectMultitasker() {
  // Each later match overwrites the earlier one, so DESQview takes precedence over Windows,
  // Windows over DoubleDOS, and that over the DOS version.
  auto set = [](uint8_t kind, const char* code) {
    DoorSession.MultitaskerKind = kind;
    DoorSession.MultitaskerCode = code;
  };
  set(0, "DO");
  const uint8_t major = Dos().DosVersion().major;
  if (major == 10)
    set(5, "O1");
  else if (major == 20)
    set(6, "O2");
  else if (major > 4)
    set(1, "DS");
  const uint8_t double_dos = Dos().DoubleDosCheck();
  if (double_dos == 1 || double_dos == 2) set(4, "DD");
  if (Dos().Multiplex(0x4680) == 0) set(3, "WI");
  const uint8_t enhanced = Dos().Multiplex(0x1600) & 0xFF;
  // A low byte of 00h or 80h counts as Windows not answering.
  if (enhanced != 0x00 && enhanced != 0x80) set(3, "WI");
  if (Dos().DesqviewCheck() != 0xFF) set(2, "DV");
}

void GiveTimeSlice() {
  // Kinds 0 and 5 reach the default and return at once.
  switch (DoorSession.MultitaskerKind) {
    case 2:
      Dos().DesqviewPause();
      break;
    case 1:
    case 3:
    case 6:
      (void)Dos().Multiplex(0x1680);  // the answer tells only whether it was taken
      break;
    case 4:
      Dos().DoubleDosGiveTick();
      break;
    default:
      break;
  }
}

}  // namespace door
