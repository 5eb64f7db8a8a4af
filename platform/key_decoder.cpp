// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/key_decoder.h"

#include <cstdint>

namespace platform {

namespace {

constexpr uint8_t kEsc = 0x1B;

// Alt+letter scan codes, a to z.
constexpr uint8_t kAltLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

KeyWord Extended(uint8_t scan) {
  return KeyWord{0, scan};
}

// Final byte of "ESC [ ... X" or "ESC O X" with no number (or a modifier only): the xterm
// and VT forms, and the ANSI-BBS forms SyncTERM, NetRunner, MagiTerm and qodem send
// (End "ESC [ K", PgUp "ESC [ V", PgDn "ESC [ U", Insert "ESC [ @") and PuTTY's SCO keys
// (PgUp "ESC [ I", PgDn "ESC [ G", Insert "ESC [ L").
uint8_t ScanOfFinal(char final) {
  switch (final) {
    case 'A':
      return 0x48;  // up
    case 'B':
      return 0x50;  // down
    case 'C':
      return 0x4D;  // right
    case 'D':
      return 0x4B;  // left
    case 'H':
      return 0x47;  // home
    case 'F':
    case 'K':
      return 0x4F;  // end
    case 'V':
    case 'I':
      return 0x49;  // page up
    case 'U':
    case 'G':
      return 0x51;  // page down
    case '@':
    case 'L':
      return 0x52;  // insert
    case 'E':
      return 0x4C;  // keypad centre (xterm without NumLock)
    case 'P':
      return 0x3B;  // F1
    case 'Q':
      return 0x3C;
    case 'R':
      return 0x3D;
    case 'S':
      return 0x3E;  // F4
    default:
      return 0;
  }
}

// "ESC [ n ~" keys.
uint8_t ScanOfTilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return 0x47;  // home
    case 2:
      return 0x52;  // insert
    case 3:
      return 0x53;  // delete
    case 4:
    case 8:
      return 0x4F;  // end
    case 5:
      return 0x49;  // page up
    case 6:
      return 0x51;  // page down
    case 11:
      return 0x3B;  // F1-F5 (rxvt style)
    case 12:
      return 0x3C;
    case 13:
      return 0x3D;
    case 14:
      return 0x3E;
    case 15:
      return 0x3F;
    case 17:
      return 0x40;  // F6
    case 18:
      return 0x41;
    case 19:
      return 0x42;
    case 20:
      return 0x43;
    case 21:
      return 0x44;  // F10
    case 23:
      return 0x85;  // F11
    case 24:
      return 0x86;  // F12
    default:
      return 0;
  }
}

// "ESC O p" .. "ESC O y": the keypad digits 0-9 in application keypad mode, as the scan
// codes of the keys they share the keypad with.
uint8_t ScanOfKeypad(char final) {
  constexpr uint8_t kKeypad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  return final >= 'p' && final <= 'y' ? kKeypad[final - 'p'] : 0;
}

// "ESC O j" .. "ESC O y" besides the digits, and "ESC O M", "ESC O X": the keypad's other
// keys in application keypad mode, as the characters they type.
uint8_t CharacterOfKeypad(char final) {
  switch (final) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    case 'M':
      return 13;
    default:
      return 0;
  }
}

KeyWord Plain(uint8_t ch) {
  // Terminals send DEL for the backspace key; the PC keyboard gives 08h.
  if (ch == 0x7F) return KeyWord{8, 0x0E};
  if (ch == 13) return KeyWord{13, 0x1C};
  if (ch == kEsc) return KeyWord{kEsc, 0x01};
  return KeyWord{ch, 0};
}

}  // namespace

KeyDecoder::Result KeyDecoder::Decode(std::string_view bytes, bool final_pass, KeySender sender) {
  const bool console = sender == KeySender::kConsole;
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  if (b0 != kEsc) return {true, Plain(b0), 1, false};
  if (bytes.size() == 1) {
    if (!final_pass) return {false, {}, 0, true};
    return {true, Plain(kEsc), 1, false};
  }
  const char b1 = bytes[1];
  if (!console && b1 != '[' && b1 != 'O') return {true, Plain(kEsc), 1, false};
  if (b1 >= 'a' && b1 <= 'z') return {true, Extended(kAltLetter[b1 - 'a']), 2, false};
  if (b1 >= 'A' && b1 <= 'Z' && b1 != 'O') return {true, Extended(kAltLetter[b1 - 'A']), 2, false};
  if (b1 >= '1' && b1 <= '9') return {true, Extended(uint8_t(0x78 + b1 - '1')), 2, false};
  if (b1 == '0') return {true, Extended(0x81), 2, false};
  if (b1 != '[' && b1 != 'O') return {true, Plain(kEsc), 1, false};

  if (b1 == 'O') {
    if (bytes.size() < 3) {
      if (!final_pass) return {false, {}, 0, true};
      if (!console) return {true, Plain(kEsc), 1, false};
      return {true, Extended(kAltLetter['o' - 'a']), 2, false};
    }
    if (const uint8_t ch = CharacterOfKeypad(bytes[2]); ch != 0) return {true, Plain(ch), 3, false};
    uint8_t scan = ScanOfFinal(bytes[2]);
    if (scan == 0) scan = ScanOfKeypad(bytes[2]);
    if (scan == 0) return {false, {}, 3, false};
    return {true, Extended(scan), 3, false};
  }

  // "ESC [": the Linux console's F1-F5 are "ESC [ [ A".."E".
  std::size_t i = 2;
  if (i < bytes.size() && bytes[i] == '[') {
    if (i + 1 >= bytes.size()) {
      if (!final_pass) return {false, {}, 0, true};
      return {true, Plain(kEsc), 1, false};
    }
    char f = bytes[i + 1];
    if (f >= 'A' && f <= 'E') return {true, Extended(uint8_t(0x3B + f - 'A')), i + 2, false};
    return {false, {}, i + 2, false};
  }
  // A control sequence: parameter bytes 30h-3Fh, intermediates 20h-2Fh, a final 40h-7Eh.
  // Keys use plain numbers; a private marker ("?", ">") or an intermediate is a terminal's
  // report or a key we do not know, and the whole sequence goes.
  int first = -1, value = -1, modifier = 1;
  bool plain = true;
  for (; i < bytes.size(); ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 999) value = 999;
    } else if (c == ';') {
      if (first < 0)
        first = value;
      else
        plain = false;  // a third number: no key sends one
      value = -1;
    } else if (c >= 0x20 && c <= 0x3F) {
      plain = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (first < 0)
        first = value;
      else if (value >= 0)
        modifier = value;
      uint8_t scan = c == '~' ? ScanOfTilde(first) : ScanOfFinal(static_cast<char>(c));
      // A number before a letter ("ESC [ 2 A") is no key. A modifier ("ESC [ 1 ; 5 A") is
      // another key on the console and the same key from a caller.
      if (!plain || (c != '~' && first > 1) || (console && modifier > 1)) scan = 0;
      if (scan == 0) return {false, {}, i + 1, false};
      return {true, Extended(scan), i + 1, false};
    } else {
      return {false, {}, i, false};  // not a sequence at all: drop what was read
    }
  }
  if (!final_pass) return {false, {}, 0, true};
  return {true, Plain(kEsc), 1, false};
}

}  // namespace platform
