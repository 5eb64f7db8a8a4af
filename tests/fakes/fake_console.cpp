// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_console.h"

// Turns screen rows into text and returns screen and counters to their starting values.
std::string FakeConsole::Row(int row) const {
  std::string text;
  for (int col = 1; col <= platform::kScreenColumns; ++col)
    text += static_cast<char>(CharAt(col, row));
  // For a blank row, npos + 1 wraps to 0 and everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void FakeConsole::Reset() {
  SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  SetAttribute(7);
  ClearWindow();
  bells = presents = repaints = suspends = resumes = 0;
  chosen_port = -2;
}
