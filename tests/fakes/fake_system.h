// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The door's process for tests: a settable command line and multitasker answers, and an
// Exit that unwinds to the test as ProcessExit (the one use of an exception), so a test
// can assert the exit code of an end that never returns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

struct ProcessExit {
  uint16_t code;
};

class FakeSystem : public platform::System {
 public:
  int ParameterCount() const override { return static_cast<int>(parameters.size()); }
  std::string Parameter(int index) const override;
  std::string ProgramPath() const override { return program_path; }

  bool StopRequested() const override { return stop_requested; }
  platform::DosVersionNumber DosVersion() const override { return dos_version; }
  uint8_t DoubleDosCheck() override { return double_dos_al; }
  uint16_t Multiplex(uint16_t ax) override;
  uint8_t DesqviewCheck() override { return desqview_al; }
  void DesqviewPause() override { ++desqview_pauses; }
  void DoubleDosGiveTick() override { ++double_dos_ticks; }
  void UseHandedLine(int com_number, int32_t handle, bool telnet) override {
    handed_line = {com_number, handle, telnet};
  }
  void TellSysop(std::string_view line) override { told_sysop.emplace_back(line); }
  std::string LineProblem(int com_number) const override {
    return "COM" + std::to_string(com_number) + " has no line in this test";
  }

  std::vector<std::string> parameters;
  bool stop_requested = false;
  std::string program_path = "C:\\DOOR\\TORBAN.EXE";
  platform::DosVersionNumber dos_version{6, 22};
  uint8_t double_dos_al = 0;
  uint16_t windows_4680_ax = 0x4680;  // unchanged: not present
  uint16_t windows_1600_ax = 0x1600;  // AL 00h: not present
  uint8_t desqview_al = 0xFF;
  int multiplex_releases = 0;  // 1680h calls
  int desqview_pauses = 0;
  int double_dos_ticks = 0;
  int exits = 0;
  std::vector<std::string> told_sysop;  // lines for the process's error output
  struct HandedLine {
    int com_number = 0;  // 0: nothing handed over
    int32_t handle = 0;
    bool telnet = false;
  } handed_line;

 protected:
  [[noreturn]] void End(uint16_t code) override;
};
