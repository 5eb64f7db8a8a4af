// SPDX-License-Identifier: GPL-3.0-or-later
// Local keys from the console's terminal, decoded into BIOS keyboard words: ordinary bytes
// as characters, the terminal's key sequences (xterm, tmux, the Linux console) as
// character 0 plus the PC scan code, ESC followed at once by a letter as Alt+letter.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/host/console_terminal.h"
#include "platform/host/input_wait.h"
#include "platform/host/terminal.h"
#include "platform/key_decoder.h"

namespace platform::host {

namespace {

// How long the rest of a key sequence may take after its ESC.
constexpr int kSequenceWaitMs = 30;
// The most bytes waited on for one key: longer than any key a terminal sends.
constexpr std::size_t kLongestSequence = 32;
constexpr int64_t kSecondNs = 1000000000;

class TerminalKeyboard final : public Keyboard {
 public:
  // Reads the keys that have arrived; true when the sysop's hang-up key is among them.
  bool ReadArrived() {
    MarkDue();
    hang_up_key_ = false;
    Poll();
    return hang_up_key_;
  }

 protected:
  // The door tests the keyboard before every byte it sends, far more often than anyone
  // types: the terminal is read when a millisecond has passed since the last look (the
  // clock asked only every 256th test) and always before and after a wait for input. The
  // first test always looks, and registers the terminal with the input wait.
  void Poll() override {
    if (!ReadDue()) return;
    Terminal& terminal = Terminal::Instance();
    if (!terminal.active()) return;
    Register();
    if (!ReadAvailable(0) && pending_.empty()) return;
    // Keys that do not fit the buffer wait here for room, as they would wait in the kernel
    // for a BIOS read by a door: a paste, or keys sent in one burst, arrives whole. The
    // hang-up key is heard even then.
    bool full = false;
    for (std::size_t at = 0; at < pending_.size();) {
      const std::string_view rest = std::string_view(pending_).substr(at);
      KeyDecoder::Result result = KeyDecoder::Decode(rest);
      // An ESC may be a key of its own or the start of a sequence: give the rest a moment,
      // as long as it could still be a key. Behind a full buffer it can wait for room.
      if (result.incomplete && full) break;
      if (result.incomplete && rest.size() <= kLongestSequence && ReadAvailable(kSequenceWaitMs)) {
        continue;
      }
      if (result.incomplete) result = KeyDecoder::Decode(rest, true);
      if (result.has_key && result.key.character == 0 && result.key.scan == kScanAltH)
        hang_up_key_ = true;
      full = full || (result.has_key && !Store(result.key));
      at += result.consumed;
      if (!full) pending_.erase(0, at), at = 0;
    }
  }

  // A read of the empty buffer waits for the next key; at most a second at a time, so that a
  // terminal that goes away leaves no wait behind.
  void WaitForKey() override {
    WaitForInput(kSecondNs);
    MarkDue();
  }

 private:
  void MarkDue() { due_ = true; }

  bool ReadDue() {
    if (due_) {
      due_ = false;
      tests_left_ = 255;
      return true;
    }
    if (tests_left_) {
      --tests_left_;
      return false;
    }
    tests_left_ = 255;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long tick = now.tv_sec * 1000 + now.tv_nsec / 1000000;
    if (tick == last_tick_) return false;
    last_tick_ = tick;
    return true;
  }

  // Reads what has arrived, waiting at most timeout_ms for it; false when nothing came.
  bool ReadAvailable(int timeout_ms) {
    Terminal& terminal = Terminal::Instance();
    pollfd fd{terminal.input_fd(), POLLIN, 0};
    int ready = poll(&fd, 1, timeout_ms);
    if (ready <= 0) return false;
    if (!(fd.revents & POLLIN)) {
      Lose();
      return false;
    }
    char bytes[256];
    ssize_t n = read(terminal.input_fd(), bytes, sizeof bytes);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
      Lose();
      return false;
    }
    pending_.append(bytes, static_cast<size_t>(n));
    return true;
  }

  void Register() {
    if (source_ != 0) return;
    source_ = AddInputSource({&TerminalKeyboard::Drain, this});
  }

  void Lose() {
    Terminal::Instance().Lost();
    if (source_ != 0) RemoveInputSource(source_);
    source_ = 0;
  }

  // Before a time slice sleeps, keys already sent are moved into the buffer; a key waiting
  // there ends the wait at once, so a door polling between slices sees it without delay.
  static WaitRequest Drain(void* context) {
    TerminalKeyboard& keyboard = *static_cast<TerminalKeyboard*>(context);
    keyboard.MarkDue();
    KeyWord key;
    WaitRequest request;
    request.ready = keyboard.Peek(key);
    // Keys that arrive during the wait are read by the first test after it.
    keyboard.MarkDue();
    if (Terminal::Instance().active()) request.input_fd = Terminal::Instance().input_fd();
    return request;
  }

  std::string pending_;
  int source_ = 0;
  bool due_ = true;
  uint8_t tests_left_ = 0;  // tests answered from the buffer before the clock is asked again
  long last_tick_ = 0;
  bool hang_up_key_ = false;  // the last ReadArrived found Alt-H
};

TerminalKeyboard& TheTerminalKeyboard() {
  static TerminalKeyboard keyboard;
  return keyboard;
}

}  // namespace

Keyboard& HostKeyboard() {
  return TheTerminalKeyboard();
}

void SysopKeysWatch::Prepare(std::vector<pollfd>& fds) {
  Terminal& terminal = Terminal::Instance();
  if (terminal.active()) fds.push_back({terminal.input_fd(), POLLIN, 0});
}

bool SysopKeysWatch::Serve(std::span<const pollfd> answered) {
  if (answered.empty() || answered[0].revents == 0) return true;
  return !TheTerminalKeyboard().ReadArrived();
}

}  // namespace platform::host
