// SPDX-License-Identifier: GPL-3.0-or-later
// The sysop's extended keys (time up and down, hang-up, chat) and the typed chat.
#include "door/sysop_console.h"

#include <cstring>
#include <string>

#include "door/caller_keys.h"
#include "door/colours.h"
#include "door/screen_io.h"
#include "door/session_end.h"
#include "door/session_record.h"
#include "door/status_line.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace door {

namespace {

// Acts on the sysop's extended keys and runs a chat in which both sides type onto one shared line.
// SysopKey changes the minutes and has the limits applied at once, ends the session, or enters
// SysopChat. The chat saves the screen, cursor, minutes and watchdog setting, loops until the
// sysop presses Esc, then redraws the caller's screen from the copy and puts the saved values back
// in the session record.
platform::Console& Local() {
  return *platform::TheMachine().console;
}

// One more minute step at once: the rhythm restarts and the limits apply to the new count.
void ForceMinuteStep() {
  // MinutePassed compares by absolute distance, so this far-off value forces a step: a clock
  // reading of 40000 is 60000 away, well over 60. CheckTimeLimits then stores the real reading.
  DoorSession.LastMinuteTick = 100000;
  CheckTimeLimits();
}

// Takes carriage return too, so Enter is echoed like text and the chat adds only the line feed; -1
// for no key, backspace and Esc fail.
bool Shown(int ch) {
  return ch == 13 || (ch >= 32 && ch <= 127);
}

bool WrapsAfter(char c) {
  return c == ' ' || c == ',' || c == '/' || c == ';';
}

// Restores the caller's screen from the copy taken when the chat began.
void RedrawRemoteScreen(const uint8_t* copy, int column, int row) {
  int rows;
  if (DoorSession.GraphicsMode == 2) {
    Local().Write(" * Redrawing remote screen\n\r");
    RemoteSend("DM6000  \033[0m\033[2J\f\033[H");  // a terminal that does not home on either
    rows = 24;
  } else {
    RemoteSend("DM6000  ");
    ClearScreen();
    rows = row;
  }
  // Has to match the colour the reset leaves, as a colour goes out only when a cell's attribute
  // differs from the last one.
  uint8_t colour = kLightGrey;
  for (int r = 1; r <= rows; ++r) {
    const uint8_t* cells = copy + (r - 1) * platform::kScreenColumns * 2;
    if (DoorSession.GraphicsMode == 2) {
      // Column 80 is left out: a character there can make a terminal wrap, and the line break
      // would then skip a row.
      for (int c = 0; c < 79; ++c) {
        if (cells[c * 2 + 1] != colour) {
          colour = cells[c * 2 + 1];
          SetColour(colour);
        }
        if (CarrierPresent()) RemoteSendChar(cells[c * 2]);
      }
      if (r != 24) RemoteSend("\n\r");
    } else {
      std::string text;
      for (int c = 0; c < 79; ++c) text += static_cast<char>(cells[c * 2]);
      text.erase(text.find_last_not_of(' ') + 1);
      if (r < rows)
        PrintLine(text);
      else
        Print(std::string_view(text).substr(0, column > 1 ? column - 1 : 0));
    }
  }
  FlushOutput();
  if (DoorSession.GraphicsMode == 2) {
    std::memcpy(Local().ScreenMemory(), copy, platform::kScreenBytes);
    GotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    SetColour(kWhite);
  }
}

}  // namespace

void SysopKey(uint8_t scan_code) {
  switch (scan_code) {
    case platform::kScanUp:
      if (DoorSession.MinutesLeft < 1000) {
        // The forced step takes one minute back, so the net gain is two: 30 becomes 33, then 32.
        DoorSession.MinutesLeft += 3;
        ForceMinuteStep();
      }
      break;
    case platform::kScanDown:
      if (DoorSession.MinutesLeft > 0) {
        // With the forced step this costs two minutes, 30 to 28; reaching 0 ends the session if
        // the watchdogs are on.
        --DoorSession.MinutesLeft;
        ForceMinuteStep();
      }
      break;
    case platform::kScanAltH:
      DoorSession.ExitLevel = platform::kExitSysopHangUp;
      HangUp();
      EndSession();
    case platform::kScanAltC:
      if (DoorSession.ChatAllowed) SysopChat();
      break;
    default:
      break;
  }
}

void SysopChat() {
  const int column = Local().WhereX();
  const int row = Local().WhereY();
  uint8_t copy[platform::kScreenBytes];
  std::memcpy(copy, Local().ScreenMemory(), sizeof copy);
  const bool watchdogs = DoorSession.WatchdogsOn;
  const uint16_t minutes = DoorSession.MinutesLeft;
  // With the watchdogs off the minutes still count down but no limit ends the chat; the count
  // saved above undoes that at the end.
  DoorSession.WatchdogsOn = false;
  DoorSession.ChatAllowed = false;
  const CallerTypingText typing;  // the caller's cursor keys type nothing in the chat

  FlushOutput();
  SetColour(kWhite);
  ClearScreen();
  PrintLine(" * Sysop chat started");
  NewLines(1);

  std::string line;
  uint8_t colour = kWhite;
  for (;;) {
    int remote = -1, local = -1;
    if (RemoteCharReady()) remote = RemoteReadChar();
    if (CheckLocalKeyboard()) local = platform::TheMachine().keyboard->Read().character;
    for (auto [key, key_colour] : {std::pair{remote, kLightCyan}, std::pair{local, kYellow}}) {
      if (!Shown(key)) continue;
      if (colour != key_colour) {
        SetColour(key_colour);
        colour = key_colour;
      }
      line += static_cast<char>(key);
      PutChar(static_cast<uint8_t>(key));
    }
    if (remote == 13 || local == 13) {
      PutChar(10);
      line.clear();
    } else if (remote == 8 || local == 8) {
      if (!line.empty()) line.pop_back();
      Print("\b \b");
    }
    if (line.size() >= 79) {
      std::size_t last = 0;  // 1-based position of the last break character, 0: none
      for (std::size_t p = 1; p <= 79; ++p)
        if (WrapsAfter(line[p - 1])) last = p;
      if (last > 0) {
        // With the last break at position 75 of 79, four characters are erased here, stay in line
        // and are printed again on the next row.
        for (std::size_t i = last; i < line.size(); ++i) Print("\b \b");
        line.erase(0, last);
      } else {
        line.clear();
      }
      NewLines(1);
      Print(line);
    }
    if (local == 27) break;
    // Nothing from either side: let the host run until something arrives.
    if (remote < 0 && local < 0) GiveTimeSlice();
  }

  SetColour(kWhite);
  NewLines(2);
  PrintLine(" * Sysop chat ended");
  Pause(1);
  FlushOutput();
  RedrawRemoteScreen(copy, column, row);

  DoorSession.MinutesLeft = minutes;
  DoorSession.WatchdogsOn = watchdogs;
  DoorSession.ChatAllowed = true;
}

}  // namespace door
