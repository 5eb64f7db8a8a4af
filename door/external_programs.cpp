// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/external_programs.h"

#include <cctype>

#include "door/file_helpers.h"
#include "door/session.h"

namespace {

constexpr std::size_t kMaxLine = 255;

// A caller's name goes into command lines that are then searched for redirections, paths
// and command separators: none of those characters may come from the name.
std::string SafeName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("<>|&\"^\\/:").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  return safe;
}

}  // namespace

void ExpandMacros(std::string& line) {
  const std::string in = line + ' ';
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '*') {
      out.push_back(in[i]);
      continue;
    }
    const char selector = char(std::toupper(static_cast<unsigned char>(in[i + 1])));
    switch (selector) {
      case '0': out += DoorSession.StatusTitle.str(); break;
      case '1': out += SafeName(DoorSession.FirstName); break;
      case '2': out += SafeName(DoorSession.LastName); break;
      case 'B': out += std::to_string(uint32_t(DoorSession.BaudRate)); break;
      case 'G': out += DoorSession.GraphicsMode == 1 ? "ASC" : "ANS"; break;
      case 'L': out += std::to_string(uint32_t(DoorSession.LockedBaud)); break;
      case 'N': out += NumText(DoorSession.NodeNumber, 0); break;
      case 'P': out += std::to_string(DoorSession.PortIndex + 1); break;
      default:
        out.push_back(in[i]);
        out.push_back(in[i + 1]);
        break;
    }
    ++i;
  }
  out.pop_back();
  if (out.size() > kMaxLine) out.resize(kMaxLine);
  line = out;
}
