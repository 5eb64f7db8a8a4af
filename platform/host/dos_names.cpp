// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/dos_names.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"

namespace platform::host {
namespace {

// Lower case passes because the callers upper-case the name afterwards. Bytes above 7Fh do not, so
// a two-byte UTF-8 letter becomes "__" in an alias.
bool IsNameChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The characters an alias keeps of one part of a long name: valid ones upper-cased, spaces
// and dots dropped, anything else as "_".
std::string AliasPart(std::string_view part, std::size_t limit) {
  std::string out;
  for (unsigned char c : part) {
    // The limit counts characters kept, not read: "My Long File" with limit 6 gives MYLONG.
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    out += IsNameChar(c) ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c) : '_';
  }
  return out;
}

}  // namespace

// A second dot lands in the extension and fails there as an invalid character, so "a.b.c" is not
// short. Neither are ".profile" (empty base) and "NAME." (dot without extension).
bool IsShortName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (unsigned char c : base) {
    if (!IsNameChar(c)) return false;
  }
  for (unsigned char c : ext) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// Names are given out in three passes: kept ones, then host names that are already short, then
// numbered aliases. `taken` spans all three, so no DOS name is given twice and a generated alias
// cannot displace a real short name.
std::vector<std::string> DosNamesOf(const std::vector<std::string>& sorted_host_names,
                                    const std::vector<std::string>& kept) {
  std::vector<std::string> dos(sorted_host_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(sorted_host_names.size() * 2);
  for (std::size_t i = 0; i < kept.size() && i < dos.size(); ++i) {
    if (!kept[i].empty() && taken.insert(kept[i]).second) dos[i] = kept[i];
  }
  for (std::size_t i = 0; i < sorted_host_names.size(); ++i) {
    if (!dos[i].empty()) continue;
    const std::string& host = sorted_host_names[i];
    if (!IsShortName(host)) continue;
    std::string upper = UpperAscii(host);
    // When README and readme both exist, the first in sorted order gets README and the other goes
    // on to the alias pass as README~1.
    if (taken.insert(upper).second) dos[i] = std::move(upper);
  }
  // Next number to try per base and extension, so a directory of thousands of similar
  // names stays linear.
  std::unordered_map<std::string, unsigned> next_number;
  for (std::size_t i = 0; i < sorted_host_names.size(); ++i) {
    if (!dos[i].empty()) continue;
    std::string_view host = sorted_host_names[i];
    // Leading dots are skipped so that they do not count as the extension's dot: ".bashrc" becomes
    // BASHRC~1. The last remaining dot splits the name, so "archive.tar.gz" becomes ARCHIV~1.GZ.
    std::size_t first = host.find_first_not_of('.');
    std::string_view stem =
        first == std::string_view::npos ? std::string_view() : host.substr(first);
    std::size_t dot = stem.rfind('.');
    std::string base = AliasPart(stem.substr(0, dot), 6);
    std::string ext =
        dot == std::string_view::npos ? std::string() : AliasPart(stem.substr(dot + 1), 3);
    if (base.empty()) base.assign(1, '_');
    std::string key = base + '.' + ext;
    // A reference into the map, so the loop's increments carry over to the next name with the same
    // base and extension.
    unsigned& number = next_number.emplace(key, 1).first->second;
    for (;; ++number) {
      std::string digits = std::to_string(number);
      // Base, tilde and digits together stay within 8 characters: number 9 keeps six of the base
      // (ARCHIV~9), number 10 keeps five (ARCHI~10).
      std::size_t keep = digits.size() >= 7 ? 0 : 7 - digits.size();
      std::string candidate = base.substr(0, keep) + '~' + digits;
      if (!ext.empty()) candidate += '.' + ext;
      // The counter alone does not make a name unique: a real file may be called ARCHIV~1.GZ, and
      // different bases can shorten to the same letters. A refused candidate tries the next
      // number.
      if (taken.insert(candidate).second) {
        dos[i] = std::move(candidate);
        ++number;
        break;
      }
    }
  }
  return dos;
}

std::string FcbForm(std::string_view name) {
  std::string out(11, ' ');
  // Handled apart, since splitting at the dot would leave the base empty.
  if (name == "." || name == "..") {
    out.replace(0, name.size(), name);
    return out;
  }
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&out](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      char c = part[i];
      out[at + i] = UpperAscii(c);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("?*") != std::string_view::npos;
}

// Both arguments must be in FcbForm, as 11 characters are read without a length check. A question
// mark also matches padding, so "*.*" finds names without an extension, while "*" finds only
// those.
bool FcbMatches(std::string_view pattern, std::string_view name) {
  for (std::size_t i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace platform::host
