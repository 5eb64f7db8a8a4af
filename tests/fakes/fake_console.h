// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A console with no terminal behind it: the screen memory and rules of the real one, plus
// counters of what would have reached the sysop.
#include <string>

#include "platform/console.h"

class FakeConsole : public platform::Console {
 public:
  uint8_t VideoMode() const override { return video_mode; }
  void Bell() override { ++bells; }
  void Present() override { ++presents; }
  void Repaint() override { ++repaints; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void ChooseLocalTerminal(int port_index) override { chosen_port = port_index; }

  // Row 1-25 as text, trailing blanks kept off.
  std::string Row(int row) const;
  // Puts the console back to its first state (blank, whole-screen window, attribute 7).
  void Reset();

  uint8_t video_mode = 3;
  int bells = 0;
  int presents = 0;
  int repaints = 0;
  int suspends = 0;
  int resumes = 0;
  int chosen_port = -2;
};
