// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Session input and output: every byte to and from the caller and the local screen.
#include <cstdint>
#include <string>
#include <string_view>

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
uint32_t ClockSeconds();
void DetectMultitasker();
void GiveTimeSlice();
