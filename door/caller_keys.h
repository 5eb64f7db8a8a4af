// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The caller's keys as whole keys, decoded between the line and the door: a terminal's key
// sequence is one key (cursor keys, Home, End, PgUp, PgDn and the keypad centre are the
// keypad digits the browser moves by), an unknown sequence is no key at all, a line end is
// one Enter whatever the caller's program sends for it, DEL is backspace, and a UTF-8
// caller's characters are their code page 437 bytes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace door {

class CallerKeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence before it is the Escape key.
  static constexpr uint32_t kEscapeWaitMs = 100;
  // The most bytes held for one key: longer than any key a terminal sends.
  static constexpr std::size_t kLongestSequence = 32;

  struct Key {
    uint8_t character = 0;
    bool cursor = false;  // came from a cursor-movement key, not from a typed character
  };

  // One byte from the line, arrived at now_ms (milliseconds on any steady count).
  void Feed(uint8_t byte, uint32_t now_ms);
  // Decodes what has arrived; true when a key is ready. Bytes that may begin a longer
  // sequence are held until it is whole or kEscapeWaitMs has passed since they came.
  bool Ready(uint32_t now_ms);
  // The next key; Ready must have said one is there.
  Key Take();
  // Bytes are held that are not a key yet.
  bool Holding() const { return !pending_.empty(); }
  std::size_t HeldSize() const { return pending_.size(); }
  void Reset();  // nothing held, nothing decoded, as at start-up

  bool utf8 = false;    // the caller's terminal sends UTF-8
  bool typing = false;  // the caller is typing text: cursor keys are dropped

 private:
  void DecodeUtf8(bool timed_out);
  std::string pending_;
  uint32_t pending_since_ = 0;
  uint32_t last_fed_ = 0;
  bool after_cr_ = false;
  std::deque<Key> keys_;
};

// The session's decoder, between the port and the door's remote input. Reads the port only
// as far as the next key needs, so bytes for an outside program stay on the line.
CallerKeyDecoder& CallerKeys();
bool CallerKeyReady();
uint8_t TakeCallerKey();

// While one of these lives the caller is typing text: cursor keys are ignored.
class CallerTypingText {
 public:
  CallerTypingText();
  ~CallerTypingText();
  CallerTypingText(const CallerTypingText&) = delete;
  CallerTypingText& operator=(const CallerTypingText&) = delete;

 private:
  bool outer_;
};

}  // namespace door
