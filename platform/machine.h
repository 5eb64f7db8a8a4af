// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The machine the door runs on: one implementation of each platform service family. The
// host installs the Linux implementations at start (platform/host/host_machine.h); unit
// tests install fakes. Everything above platform/ reaches the machine only through these.
namespace platform {

class Console;         // console.h: text screen memory, window, cursor, attribute
class Keyboard;        // keyboard.h: BIOS keyboard buffer
class Clock;           // clock.h: DOS date and time, delays, time slices
class System;          // system.h: command line, program path, process end
class Files;           // files.h: DOS file services
class Fossil;          // fossil.h: FOSSIL driver functions
class UartBus;         // uart_bus.h: UART registers, interrupt controllers, vectors
class DosMemory;       // memory.h: conventional memory, MCB chain, vectors, handles
class ExpandedMemory;  // memory.h: EMS driver
class ExtendedMemory;  // memory.h: XMS driver
class ProgramRunner;   // memory.h: DOS execute
class CallerScreen;    // caller_screen.h: the caller's screen size, as the line tells it

struct Machine {
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  Clock* clock = nullptr;
  System* system = nullptr;
  Files* files = nullptr;
  Fossil* fossil = nullptr;
  UartBus* uart_bus = nullptr;
  DosMemory* memory = nullptr;
  ExpandedMemory* ems = nullptr;
  ExtendedMemory* xms = nullptr;
  ProgramRunner* runner = nullptr;
  CallerScreen* caller_screen = nullptr;
};

namespace detail {
inline Machine installed_machine;
}

// The installed machine. Fields a program or test has not installed stay null. Inline: the
// door asks for it several times around every byte it sends.
inline Machine& TheMachine() {
  return detail::installed_machine;
}

}  // namespace platform
