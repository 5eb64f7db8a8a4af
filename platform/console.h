// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local text console: 80x25 cells of (character, attribute) in screen order, a text
// window, a cursor and a current attribute. The screen memory is the one the door writes
// directly (the status line, the open marker, the chat's copy, the screen saved around a
// child program); character output follows the PC console rules. The rules live here, so a
// headless console and a rendered one behave identically; a host only adds the showing.
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;  // 4000

// 1-based screen coordinates, inclusive.
struct TextWindow {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
};

class Console {
 public:
  virtual ~Console() = default;

  // Screen memory: byte 2*(row*80+col) is the character, the next one its attribute (row
  // and col 0-based). Writers may change it freely; the host shows it at the next Present.
  uint8_t* ScreenMemory() { return screen_; }
  const uint8_t* ScreenMemory() const { return screen_; }

  void SetWindow(int left, int top, int right, int bottom);
  TextWindow Window() const { return window_; }
  // Cursor relative to the window, 1-based (as the PC console's GotoXY/WhereX/WhereY).
  void GotoXY(int x, int y);
  int WhereX() const { return cursor_x_ - window_.left + 1; }
  int WhereY() const { return cursor_y_ - window_.top + 1; }
  void SetAttribute(uint8_t attr) { attribute_ = attr; }
  uint8_t Attribute() const { return attribute_; }

  // One byte by the console rules: 7 bell, 8 left (not past the window's left edge), 10
  // line feed (scrolling the window at its bottom row), 13 to the window's first column;
  // every other byte is shown as its glyph in the current attribute, wrapping after the
  // window's last column.
  void Write(uint8_t ch);
  void Write(std::string_view text);
  // Blanks the window in the current attribute and homes the cursor.
  void ClearWindow();
  // The cell at 1-based screen coordinates.
  uint8_t CharAt(int column, int row) const { return screen_[Offset(column, row)]; }
  uint8_t AttrAt(int column, int row) const { return screen_[Offset(column, row) + 1]; }

  // BIOS video mode: 3 colour text, 7 monochrome.
  virtual uint8_t VideoMode() const { return 3; }
  // Sounds the bell on the sysop's side.
  virtual void Bell() {}
  // Brings what the sysop sees up to date with screen memory and cursor.
  virtual void Present() {}
  // Redraws everything, as after a child program wrote over the terminal.
  virtual void Repaint() {}
  // Hands the terminal to a child program and takes it back afterwards.
  virtual void Suspend() {}
  virtual void Resume() {}
  // Called once the session knows which port carries the caller (-1: none), so the host
  // can decide where the local console may be shown. Nothing is shown before the host
  // knows the local console does not share its terminal with the caller.
  virtual void ChooseLocalTerminal(int port_index) { (void)port_index; }

 protected:
  Console();
  // Called after each change by Write, so a host can present during long output.
  virtual void Changed() {}

 private:
  static int Offset(int column, int row) { return ((row - 1) * kScreenColumns + column - 1) * 2; }
  void LineFeed();

  uint8_t screen_[kScreenBytes];
  TextWindow window_;
  int cursor_x_ = 1;  // absolute, 1-based
  int cursor_y_ = 1;
  uint8_t attribute_ = 7;
};

}  // namespace platform
