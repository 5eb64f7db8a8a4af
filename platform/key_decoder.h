// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the bytes a terminal sends for a key press into a BIOS keyboard word: the sysop's keys
// on the local console and the caller's keys on the line are decoded alike.
#include <cstddef>
#include <string_view>

#include "platform/keyboard.h"

namespace platform {

// Who sends the keys. The sysop's terminal is the PC keyboard's stand-in: ESC with a letter
// or digit is Alt with it, and a key with a modifier (Ctrl+Up) is another key than the plain
// one. A caller's ESC is the Escape key unless a sequence ("ESC [", "ESC O") follows, and a
// modifier does not change the key.
enum class KeySender { kConsole, kCaller };

class KeyDecoder {
 public:
  struct Result {
    bool has_key = false;  // a key was decoded (unknown sequences are consumed silently)
    KeyWord key;
    std::size_t consumed = 0;  // bytes taken from the front of the input
    bool incomplete = false;   // the input may be the start of a longer sequence
  };
  // Decodes the first key of bytes (not empty). With final_pass the input is known to be
  // all there is: a lone ESC is the Esc key, a cut sequence gives its ESC as Esc.
  static Result Decode(std::string_view bytes, bool final_pass = false,
                       KeySender sender = KeySender::kConsole);
};

}  // namespace platform
