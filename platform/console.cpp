// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Turns bytes into screen cells and cursor moves inside the current window. Strings go byte by
// byte through the single-byte Write, which calls LineFeed for a line feed or a wrap and, except
// after the bell, reports through Changed. The cursor is held in absolute screen coordinates, so
// SetWindow homes it to keep it inside the new window; Offset checks no range and relies on that.
Console::Console() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    screen_[i] = ' ';
    screen_[i + 1] = 7;
  }
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  left = std::clamp(left, 1, kScreenColumns);
  // Clamped from the new left edge, so at least one column remains: left 10, right 5 gives 10 to
  // 10.
  right = std::clamp(right, left, kScreenColumns);
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, top, kScreenRows);
  window_ = {left, top, right, bottom};
  cursor_x_ = left;
  cursor_y_ = top;
}

void Console::GotoXY(int x, int y) {
  int col = window_.left + x - 1;
  int row = window_.top + y - 1;
  // Like the PC console, a position outside the window is ignored.
  if (x < 1 || y < 1 || col > window_.right || row > window_.bottom) return;
  cursor_x_ = col;
  cursor_y_ = row;
}

void Console::LineFeed() {
  if (cursor_y_ < window_.bottom) {
    ++cursor_y_;
    return;
  }
  const int width = (window_.right - window_.left + 1) * 2;
  // Runs top to bottom, so each row is copied up before the next pass overwrites it.
  for (int row = window_.top; row < window_.bottom; ++row)
    std::memmove(screen_ + Offset(window_.left, row), screen_ + Offset(window_.left, row + 1),
                 width);
  for (int col = window_.left; col <= window_.right; ++col) {
    screen_[Offset(col, window_.bottom)] = ' ';
    screen_[Offset(col, window_.bottom) + 1] = attribute_;
  }
}

void Console::Write(uint8_t ch) {
  switch (ch) {
    case 7:
      Bell();
      return;
    case 8:
      if (cursor_x_ > window_.left) --cursor_x_;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      cursor_x_ = window_.left;
      break;
    default:
      screen_[Offset(cursor_x_, cursor_y_)] = ch;
      screen_[Offset(cursor_x_, cursor_y_) + 1] = attribute_;
      // The wrap happens at once, so a character put in the window's bottom right cell scrolls it.
      if (++cursor_x_ > window_.right) {
        cursor_x_ = window_.left;
        LineFeed();
      }
  }
  Changed();
}

void Console::Write(std::string_view text) {
  for (char c : text) Write(static_cast<uint8_t>(c));
}

void Console::ClearWindow() {
  for (int row = window_.top; row <= window_.bottom; ++row)
    for (int col = window_.left; col <= window_.right; ++col) {
      screen_[Offset(col, row)] = ' ';
      screen_[Offset(col, row) + 1] = attribute_;
    }
  cursor_x_ = window_.left;
  cursor_y_ = window_.top;
  Changed();
}

}  // namespace platform
