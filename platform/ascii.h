// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Upper case as DOS names and keys have it: a-z only, whatever the host's locale says.
#include <string>
#include <string_view>

namespace platform {

constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// A key or byte value.
constexpr int UpperAscii(int c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

}  // namespace platform
