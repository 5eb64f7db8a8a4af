// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own process: command line, own path, end with an exit code, the DOS
// version and the multitasker installation checks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {

struct DosVersionNumber {
  uint8_t major = 0;
  uint8_t minor = 0;
};

class System {
 public:
  virtual ~System() = default;

  // Words of the command line after the program name (ParamCount/ParamStr 1..n).
  virtual int ParameterCount() const = 0;
  virtual std::string Parameter(int index) const = 0;  // 1-based; empty when absent
  // The running program's path in DOS form (ParamStr 0).
  virtual std::string ProgramPath() const = 0;
  // Ends the process with the exit code (DOS keeps its low 8 bits) after the host has put
  // the terminal back as it found it.
  [[noreturn]] void Exit(uint16_t code) {
    End(code);
    std::abort();  // End does not come back; a virtual call cannot promise that
  }

  // Whether the host asked the door to end (a BBS stopping the node, an interrupt): the
  // watchdog then ends the session in order, as on a lost carrier.
  virtual bool StopRequested() const = 0;

  // DOS function 30h.
  virtual DosVersionNumber DosVersion() const = 0;
  // DOS function E4h with AL = 00h: the AL returned (1 or 2 under DoubleDOS).
  [[nodiscard]] virtual uint8_t DoubleDosCheck() = 0;
  // Multiplex interrupt 2Fh: the AX returned for the AX given (4680h, 1600h, 1680h).
  [[nodiscard]] virtual uint16_t Multiplex(uint16_t ax) = 0;
  // DOS function 2Bh with AL = 01h, CX = 4445h, DX = 5351h: the AL returned.
  [[nodiscard]] virtual uint8_t DesqviewCheck() = 0;
  // Interrupt 15h AX = 1000h (DESQview) and interrupt 21h AX = EE01h (DoubleDOS).
  virtual void DesqviewPause() = 0;
  virtual void DoubleDosGiveTick() = 0;

  // The caller's line as a BBS hands it over already open (a handle in the drop file): COM
  // port `com_number` (1-4) is that handle from now on, a telnet connection when `telnet`.
  // A sysop's own setting of the port's stream wins, and a handle below 0 hands nothing over.
  virtual void UseHandedLine(int com_number, int32_t handle, bool telnet) = 0;
  // One line for the sysop on the process's error output (a BBS's log, the terminal the
  // door was started from), left out where that output is the caller's line.
  virtual void TellSysop(std::string_view line) = 0;
  // Why COM port `com_number` could not be opened: its setting and the system's reason.
  virtual std::string LineProblem(int com_number) const = 0;

 protected:
  [[noreturn]] virtual void End(uint16_t code) = 0;
};

}  // namespace platform
