// SPDX-License-Identifier: GPL-3.0-or-later
// Any ZEMBRAL.CMD through the command parser: it never crashes, and what it understands does
// not depend on the case of the letters or on CR LF against LF line ends; an understood
// layout is one of the three grids.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zembral/command_file.h"

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string WithoutCr(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zembral::CommandList parsed = zembral::ParseCommands(text);
  for (const zembral::Command& command : parsed.commands) {
    if (command.kind != zembral::CommandKind::kArrange) continue;
    const int cells = command.grid.Cells();
    if (cells != 4 && cells != 9 && cells != 30) std::abort();
  }
  const zembral::CommandList lower = zembral::ParseCommands(Lower(text));
  if (lower.commands != parsed.commands || lower.error.empty() != parsed.error.empty()) {
    std::abort();
  }
  const zembral::CommandList lf = zembral::ParseCommands(WithoutCr(text));
  if (lf.commands != parsed.commands || lf.error.empty() != parsed.error.empty()) std::abort();
  return 0;
}
