// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/caller_keys.h"

#include "comm/port.h"
#include "door/caller_charset.h"
#include "door/session_record.h"
#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/machine.h"

namespace door {

namespace {

// The keypad keys by scan code, as the digits they carry with NumLock on: the browser's
// bar keys. Any other extended key means nothing to the caller's side of the door.
uint8_t KeypadDigit(uint8_t scan) {
  switch (scan) {
    case 0x47:
      return '7';  // Home
    case 0x48:
      return '8';  // Up
    case 0x49:
      return '9';  // PgUp
    case 0x4B:
      return '4';  // Left
    case 0x4C:
      return '5';  // centre
    case 0x4D:
      return '6';  // Right
    case 0x4F:
      return '1';  // End
    case 0x50:
      return '2';  // Down
    case 0x51:
      return '3';  // PgDn
    default:
      return 0;
  }
}

}  // namespace

void CallerKeyDecoder::Feed(uint8_t byte, uint32_t now_ms) {
  // CR LF and CR NUL are one Enter; a lone LF is Enter too.
  if (after_cr_ && (byte == 10 || byte == 0)) {
    after_cr_ = false;
    return;
  }
  after_cr_ = byte == 13;
  if (byte == 10) byte = 13;
  if (pending_.empty()) pending_since_ = now_ms;
  last_fed_ = now_ms;
  pending_ += static_cast<char>(byte);
}

void CallerKeyDecoder::DecodeUtf8(bool timed_out) {
  const int length = Utf8SequenceLength(static_cast<uint8_t>(pending_[0]));
  std::size_t whole = 1;  // a byte that begins nothing is dropped alone
  if (length > 1) {
    while (whole < pending_.size() && whole < static_cast<std::size_t>(length) &&
           (static_cast<uint8_t>(pending_[whole]) & 0xC0) == 0x80)
      ++whole;
    if (whole < static_cast<std::size_t>(length) && whole == pending_.size() && !timed_out)
      return;  // the rest of the character is on its way
  }
  const int ch = Cp437OfUtf8(std::string_view(pending_).substr(0, whole));
  if (ch >= 0) keys_.push_back({static_cast<uint8_t>(ch), false});
  pending_.erase(0, whole);
}

bool CallerKeyDecoder::Ready(uint32_t now_ms) {
  while (!pending_.empty()) {
    // Bytes beyond the longest key are no key, however fast they come: what is held stays
    // small whatever the caller sends.
    const bool timed_out =
        now_ms - pending_since_ >= kEscapeWaitMs || pending_.size() > kLongestSequence;
    const std::size_t before = pending_.size();
    if (utf8 && static_cast<uint8_t>(pending_[0]) >= 0x80) {
      DecodeUtf8(timed_out);
    } else {
      const platform::KeyDecoder::Result r =
          platform::KeyDecoder::Decode(pending_, timed_out, platform::KeySender::kCaller);
      if (r.incomplete) break;
      pending_.erase(0, r.consumed);
      if (r.has_key && r.key.character != 0) {
        keys_.push_back({r.key.character, false});
      } else if (r.has_key && KeypadDigit(r.key.scan) != 0) {
        keys_.push_back({KeypadDigit(r.key.scan), true});
      }
    }
    if (pending_.size() == before) break;
    // What is left came with or after the last byte fed.
    pending_since_ = last_fed_;
  }
  // Keys that move a bar mean nothing in a line of text.
  while (typing && !keys_.empty() && keys_.front().cursor) keys_.pop_front();
  return !keys_.empty();
}

CallerKeyDecoder::Key CallerKeyDecoder::Take() {
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void CallerKeyDecoder::Reset() {
  *this = CallerKeyDecoder{};
}

CallerKeyDecoder& CallerKeys() {
  static CallerKeyDecoder decoder;
  return decoder;
}

namespace {

// A wait across midnight sees a huge difference and ends at once: one early Escape.
uint32_t NowMs() {
  return platform::TheMachine().clock->MillisecondsOfDay();
}

}  // namespace

bool CallerKeyReady() {
  CallerKeyDecoder& keys = CallerKeys();
  keys.utf8 = DoorSession.CallerUtf8;
  for (;;) {
    if (keys.Ready(keys.Holding() ? NowMs() : 0)) return true;
    if (!comm::PortCharReady()) return false;
    keys.Feed(comm::PortReadChar(), NowMs());
  }
}

uint8_t TakeCallerKey() {
  return CallerKeys().Take().character;
}

CallerTypingText::CallerTypingText() : outer_(CallerKeys().typing) {
  CallerKeys().typing = true;
}

CallerTypingText::~CallerTypingText() {
  CallerKeys().typing = outer_;
}

}  // namespace door
