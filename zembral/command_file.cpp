// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/command_file.h"

#include "platform/ascii.h"

namespace zembral {
namespace {

// Turns command text into a list of commands, one per line. ParseCommands cuts off a line, has
// Trim strip its ends and Same match it against the known words, and stops at ESC or at the first
// line it does not know.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  // Lines are split at '\n', so a CRLF file leaves a '\r' here.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Only a is raised to upper case, so b must already be.
bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (platform::UpperAscii(a[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace

CommandList ParseCommands(std::string_view text) {
  CommandList list;
  // Ctrl-Z marks the end of a DOS text file; what follows it is ignored.
  if (size_t eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank lines count too, so the number in an error matches the file.
    ++number;
    if (line.empty()) continue;
    if (Same(line, "2ARRANGE")) {
      list.commands.push_back({CommandKind::kArrange, {2, 2}});
    } else if (Same(line, "3ARRANGE")) {
      list.commands.push_back({CommandKind::kArrange, {3, 3}});
    } else if (Same(line, "4ARRANGE")) {
      list.commands.push_back({CommandKind::kArrange, {6, 5}});
    } else if (Same(line, "REDRAW")) {
      list.commands.push_back({CommandKind::kRedraw, {}});
    } else if (Same(line, "WRITE")) {
      list.commands.push_back({CommandKind::kWrite, {}});
    } else if (Same(line, "ESC")) {
      list.commands.push_back({CommandKind::kEsc, {}});
      break;
    } else {
      list.error = "line " + std::to_string(number) + ": unknown command \"" +
                   std::string(line.substr(0, 40)) + "\"";
      // Commands read before the bad line stay in the list beside the error.
      break;
    }
  }
  return list;
}

}  // namespace zembral
