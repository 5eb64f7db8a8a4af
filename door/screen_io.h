// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Session input and output: every byte to and from the caller and the local screen.
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// What every byte sent and every poll of the keys runs besides the bytes themselves, and
// the status line's redraw after a clear. They sit above screen I/O (the watchdogs end the
// door, the sysop's keys open the chat), so the session hands them in at start-up, as it
// hands the carrier watchdog to the port. One left empty does nothing.
struct ScreenHooks {
  bool (*watchdog)() = nullptr;                    // minutes, idle time, stop, carrier
  void (*sysop_key)(uint8_t scan_code) = nullptr;  // an extended key at the local keyboard
  void (*status_line)() = nullptr;                 // row 25 drawn anew
};
void ScreenAttach(const ScreenHooks& hooks);

// A caller is on the line and it has carrier (never in a local session).
bool CarrierPresent();

// Output
void PutChar(uint8_t ch);
void Print(std::string_view s);
void PrintLine(std::string_view s);
void NewLines(uint8_t n);
void RemoteSend(std::string_view s);
void RemoteSendChar(uint8_t ch);

// Terminal control
void SetColour(uint8_t attr);
void ClearScreen();
void ClearToEol();
void GotoXY(uint8_t x, uint8_t y);
void ClearLocalScreen();

// Input
bool RemoteCharReady();
uint8_t RemoteReadChar();
bool CheckLocalKeyboard();
bool KeyWaiting();
uint8_t GetKey();
void PurgeInput();
std::string InputLine(uint8_t max_len, uint8_t colour);

// Waits and time
void FlushOutput();
void Pause(uint16_t seconds);
// Nobody is left to wait for: the host asked the door to stop, or the remote caller's line
// has lost its carrier. A wait for anything else (a file another node holds) gives up.
bool WaitingIsOver();
uint32_t ClockSeconds();
void DetectMultitasker();
void GiveTimeSlice();

}  // namespace door
