// SPDX-License-Identifier: GPL-3.0-or-later
// Any directory of host names (the input split at NUL bytes) through the DOS names: every
// host name gets one valid 8.3 name, no two alike whatever their case; a valid 8.3 host name
// claimed by nobody before it keeps its own name; the names depend only on the set; and the
// FCB form of every name matches itself and "*.*".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/host/dos_names.h"

namespace {

using namespace platform::host;

std::string Upper(std::string s) {
  for (char& c : s) c = platform::UpperAscii(c);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      // Host names have no "/" and are never "." or "..".
      if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) {
        names.push_back(name);
      }
      name.clear();
    } else {
      name += static_cast<char>(data[i]);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const std::vector<std::string> dos = DosNamesOf(names);
  if (dos.size() != names.size()) std::abort();
  std::set<std::string> seen;
  for (size_t i = 0; i < dos.size(); ++i) {
    if (!IsShortName(dos[i]) || dos[i] != Upper(dos[i])) std::abort();
    if (!seen.insert(dos[i]).second) std::abort();
    const std::string fcb = FcbForm(dos[i]);
    if (fcb.size() != 11 || HasWildcard(dos[i])) std::abort();
    if (!FcbMatches(fcb, fcb) || !FcbMatches(FcbForm("*.*"), fcb)) std::abort();
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsShortName(names[i])) continue;
    const bool claimed = std::any_of(names.begin(), names.begin() + long(i), [&](auto& n) {
      return IsShortName(n) && Upper(n) == Upper(names[i]);
    });
    if (!claimed && dos[i] != Upper(names[i])) std::abort();
  }
  // The names already shown stay, and the same set gives the same names.
  if (DosNamesOf(names, dos) != dos || DosNamesOf(names) != dos) std::abort();
  return 0;
}
