// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host streams of COM1-COM4, chosen by TORBAN_COM1..TORBAN_COM4 ("stdio" by default; the
// settings are those of platform/host/line_setting.h) or handed over by the BBS. Both the FOSSIL
// stand-in and the emulated UARTs reach the caller through these. A UART at a standard base (3F8h,
// 2F8h, 3E8h, 2E8h) is on the COM port of its address; one at any other base is on the port being
// opened.
#include <string>
#include <vector>

#include "platform/host/serial_stream.h"

namespace platform::host {

// The stream of COM port n (1-4), opened on first use; null when it cannot be opened.
SerialStream* ComStream(int com_number);
// The line side for an emulated UART on COM port n: its stream, or a line with nothing on
// it (no carrier, no clear-to-send) when the stream cannot be opened.
UartLineSide* ComLine(int com_number);
// The stream the BBS handed over for COM port n ("fd:N", "telnet:fd:N"), used while the
// port's own TORBAN_COMn setting is unset; before the port's first use.
void HandLine(int com_number, std::string spec);
// Why COM port n could not be opened, in words for the sysop: its setting and the system's
// reason.
std::string ComProblem(int com_number);
// Whether COM port n (1-4) is set to the door's standard input/output (the default); the
// local console stays off a terminal the caller is on. Opens nothing.
bool ComPortOnStdio(int com_number);
// The streams opened so far: the lines in use.
std::vector<SerialStream*> OpenSerialStreams();
// Makes the next use of every stream look at its descriptors (an emulated UART's wait pass).
void MarkSerialStreamsDue();
// Every stream's output written out, the lines staying as they are: before a child program
// that shares a stream writes to it (the own UART driver keeps its port open meanwhile).
void FlushSerialStreams();
// Every stream's output written and its terminal restored; run at process end (it is also
// registered with atexit when the first stream opens).
void CloseSerialStreams();
// Closes every stream and forgets it, so the next use opens the port afresh from its
// TORBAN_COMn setting. For tests that give a port a new setting; a driver that looked a
// stream up before must not use it afterwards.
void ResetSerialStreams();

}  // namespace platform::host
