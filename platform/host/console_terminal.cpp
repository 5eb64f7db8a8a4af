// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/console_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/host/serial_stream_table.h"
#include "platform/host/terminal.h"

namespace platform::host {

namespace {

using SteadyClock = std::chrono::steady_clock;
// During long output the sysop's view is brought up to date at most this often.
constexpr auto kPresentInterval = std::chrono::milliseconds(40);

// DOS colour order (1 blue, 2 green, 4 red) to ANSI order (1 red, 2 green, 4 blue).
constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// kStdioCandidate is provisional: nothing is drawn until ChooseLocalTerminal turns it into
// kTerminal or kHeadless.
enum class Placement { kUndecided, kStdioCandidate, kTerminal, kHeadless };

// Present compares screen memory with shadow_, the cells last sent, and writes the differences as
// one string. Code that clears the real terminal must also reset shadow_valid_ and shown_attr_, or
// later calls skip cells that are no longer displayed.
class TerminalConsole final : public Console {
 public:
  TerminalConsole() {
    const char* setting = std::getenv("TORBAN_CONSOLE");
    if (setting != nullptr && *setting != 0) {
      if (std::strcmp(setting, "none") == 0) {
        placement_ = Placement::kHeadless;
        return;
      }
      // O_NOCTTY keeps the device from becoming the door's controlling terminal.
      int fd = open(setting, O_RDWR | O_NOCTTY | O_CLOEXEC);
      // Headless stands unless both opens succeed; a bad path does not fall back to standard input
      // and output.
      placement_ = Placement::kHeadless;
      if (fd >= 0 && Terminal::Instance().Open(fd, fd)) placement_ = Placement::kTerminal;
      return;
    }
    placement_ = isatty(0) && isatty(1) ? Placement::kStdioCandidate : Placement::kHeadless;
  }

  void ChooseLocalTerminal(int port_index) override {
    if (placement_ != Placement::kStdioCandidate) return;
    // port_index counts from 0 and ComPortOnStdio from 1; a negative index skips this test.
    if (port_index >= 0 && ComPortOnStdio(port_index + 1)) {
      placement_ = Placement::kHeadless;
      return;
    }
    placement_ = Terminal::Instance().Open(0, 1) ? Placement::kTerminal : Placement::kHeadless;
  }

  void Bell() override {
    if (Shown()) Terminal::Instance().Write("\a");
  }

  void Present() override {
    if (!Shown()) return;
    last_present_ = SteadyClock::now();
    Terminal& terminal = Terminal::Instance();
    if (terminal.behind()) {
      // Coalesced: nothing is sent while the sysop's terminal takes nothing; once it takes
      // output again the whole screen is drawn from its cells. What it took last may end
      // inside an escape sequence: CAN ends that first.
      if (!terminal.CaughtUp()) return;
      terminal.Write("\030\033[0m\033[2J");
      // The clear made shadow_ untrue, and -1 equals no attribute byte, so the first cell drawn
      // sends its colours.
      shadow_valid_ = false;
      shown_attr_ = -1;
    }
    const uint8_t* screen = ScreenMemory();
    // Window and WhereX both count from 1: left 5 with WhereX 3 is column 7.
    const int cursor_col = Window().left + WhereX() - 1;
    const int cursor_row = Window().top + WhereY() - 1;
    if (shadow_valid_ && std::memcmp(screen, shadow_, kScreenBytes) == 0 &&
        cursor_col == shown_col_ && cursor_row == shown_row_)
      return;
    std::string out;
    int at_col = -1, at_row = -1;  // where the terminal's cursor is after our last glyph
    for (int row = 1; row <= kScreenRows; ++row)
      for (int col = 1; col <= kScreenColumns; ++col) {
        // Each cell is a glyph byte and an attribute byte: with 80 columns, row 2, column 3 starts
        // at (80 + 2) * 2 = 164.
        int i = ((row - 1) * kScreenColumns + col - 1) * 2;
        if (shadow_valid_ && screen[i] == shadow_[i] && screen[i + 1] == shadow_[i + 1]) continue;
        // A run of neighbouring cells needs one move only. A new row gets its own move, so the
        // terminal's line wrapping is not relied on.
        if (col != at_col || row != at_row) MoveTo(out, col, row);
        uint8_t attr = screen[i + 1];
        if (attr != shown_attr_) {
          // Starting from 0 drops earlier blink or bold. Attribute 1Eh gives 0;1;44;33m, bright
          // yellow on blue.
          out += "\033[0;";
          if (attr & 0x80) out += "5;";
          if (attr & 0x08) out += "1;";
          out += '4';
          out += kAnsiDigit[(attr >> 4) & 7];
          out += ";3";
          out += kAnsiDigit[attr & 7];
          out += 'm';
          shown_attr_ = attr;
        }
        out += Cp437Glyph(screen[i]);
        shadow_[i] = screen[i];
        shadow_[i + 1] = attr;
        at_col = col + 1;
        at_row = row;
      }
    shadow_valid_ = true;
    // Drawing leaves the cursor behind the last glyph, so it is put back even if it had not moved.
    MoveTo(out, cursor_col, cursor_row);
    shown_col_ = cursor_col;
    shown_row_ = cursor_row;
    Terminal::Instance().Write(out);
  }

  void Repaint() override {
    if (!Shown()) return;
    Terminal::Instance().Write("\033[0m\033[2J");
    shadow_valid_ = false;
    shown_attr_ = -1;
    Present();
  }

  void Suspend() override {
    Present();
    Terminal::Instance().Suspend();
  }

  void Resume() override {
    Terminal::Instance().Resume();
    // The screen may have been drawn over meanwhile, so a comparison with shadow_ would miss
    // cells; everything is sent again.
    Repaint();
  }

 protected:
  void Changed() override {
    // The clock is read on every 256th change only, which keeps the other calls cheap. Changes in
    // between wait for a later Present.
    if ((++changes_ & 255) != 0 || !Shown()) return;
    if (SteadyClock::now() - last_present_ >= kPresentInterval) Present();
  }

 private:
  bool Shown() const { return placement_ == Placement::kTerminal && Terminal::Instance().active(); }
  static void MoveTo(std::string& out, int col, int row) {
    out += "\033[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  }

  Placement placement_ = Placement::kUndecided;
  uint8_t shadow_[kScreenBytes] = {};
  bool shadow_valid_ = false;
  int shown_attr_ = -1;
  int shown_col_ = -1;
  int shown_row_ = -1;
  unsigned changes_ = 0;
  SteadyClock::time_point last_present_{};
};

}  // namespace

Console& HostConsole() {
  // Built at the first call, which is when TORBAN_CONSOLE is read.
  static TerminalConsole console;
  return console;
}

}  // namespace platform::host
