// SPDX-License-Identifier: GPL-3.0-or-later
// Any caller's name and any command line of the sysop's through the macro expansion and the
// command-tail splitter that the child's arguments come from: nothing crashes, a line stays
// within 255 characters, and in a command line each part of the caller's name is exactly
// one word that begins no option and holds nothing a command line would act on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/external_programs.h"
#include "door/session.h"
#include "platform/host/execute_host.h"

namespace {

using platform::host::HostRunner;

// The next part of the input up to a NUL byte (or its end).
std::string_view Part(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  const std::string_view part = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return part;
}

bool NameWordIsSafe(const std::string& word) {
  if (!word.empty() && word[0] == '-') return false;
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("<>|&\"^\\/:*").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  door::DoorSession.FirstName = std::string(Part(rest));
  door::DoorSession.LastName = std::string(Part(rest));
  const std::string sysops_line(rest);

  for (door::MacroTarget target : {door::MacroTarget::kCommandLine, door::MacroTarget::kPath}) {
    std::string line = sysops_line;
    door::ExpandMacros(line, target);
    if (line.size() > 255) std::abort();
    (void)HostRunner::Words(line);
  }

  std::string names = "PROG *1 *2";
  door::ExpandMacros(names);
  const auto words = HostRunner::Words(names);
  if (words.size() != 3 || words[0] != "PROG") std::abort();
  if (!NameWordIsSafe(words[1]) || !NameWordIsSafe(words[2])) std::abort();
  return 0;
}
