// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/dos_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

namespace zembral {
namespace fs = std::filesystem;
namespace {

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

std::vector<std::string> Components(std::string_view spec) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : spec) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// One component in directory dir: exact name first, then any case.
bool FindComponent(const fs::path& dir, const std::string& name, fs::path& found) {
  std::error_code ec;
  if (name == "." || name == "..") {
    found = dir / name;
    return fs::is_directory(found, ec);
  }
  if (fs::exists(dir / name, ec)) {
    found = dir / name;
    return true;
  }
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (SameIgnoringCase(entry.path().filename().string(), name)) {
      found = entry.path();
      return true;
    }
  }
  return false;
}

// The directory part of a specification and its last component.
bool SplitSpec(std::string_view spec, fs::path& dir, std::string& last) {
  std::vector<std::string> parts = Components(spec);
  if (parts.empty()) return false;
  last = parts.back();
  parts.pop_back();
  dir = (!spec.empty() && spec.front() == '/') ? fs::path("/") : fs::path(".");
  for (const auto& part : parts) {
    fs::path next;
    if (!FindComponent(dir, part, next)) return false;
    dir = next;
  }
  return true;
}

// The 11-character FCB form of an 8.3 name or pattern: "*" fills its part with "?".
std::string FcbForm(std::string_view text) {
  std::string name(8, ' '), ext(3, ' ');
  size_t dot = text.rfind('.');
  std::string_view base = text.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  auto fill = [](std::string& out, std::string_view in) {
    for (size_t i = 0; i < out.size() && i < in.size(); ++i) {
      if (in[i] == '*') {
        std::fill(out.begin() + i, out.end(), '?');
        return;
      }
      out[i] = Upper(in[i]);
    }
  };
  fill(name, base);
  fill(ext, extension);
  return name + ext;
}

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

bool IsDosName(std::string_view text, std::string* upper) {
  static constexpr char kSpecial[] = "!#$%&'()-@^_`{}~";
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  auto valid = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) {
      unsigned char u = static_cast<unsigned char>(c);
      return std::isalnum(u) || u >= 0x80 || (c != '\0' && std::strchr(kSpecial, c));
    });
  };
  if (!valid(base) || !valid(ext)) return false;
  if (upper) {
    upper->clear();
    for (char c : text) *upper += Upper(c);
  }
  return true;
}

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  if (!IsDosName(name)) return false;
  std::string p = FcbForm(pattern), n = FcbForm(name);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

bool ResolveDosFile(std::string_view spec, fs::path& host_path) {
  fs::path dir;
  std::string last;
  if (!SplitSpec(spec, dir, last)) return false;
  std::error_code ec;
  return FindComponent(dir, last, host_path) && fs::is_regular_file(host_path, ec);
}

std::vector<DosFile> ExpandDosSpec(std::string_view spec) {
  std::vector<DosFile> files;
  fs::path dir;
  std::string last;
  bool dir_found = SplitSpec(spec, dir, last);
  if (!HasWildcard(last)) {
    DosFile file;
    file.dos_name = last;
    std::transform(file.dos_name.begin(), file.dos_name.end(), file.dos_name.begin(), Upper);
    fs::path found;
    if (dir_found && ResolveDosFile(spec, found)) file.host_path = found;
    files.push_back(file);
    return files;
  }
  if (!dir_found) return files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name;
    if (!entry.is_regular_file(ec) || !IsDosName(entry.path().filename().string(), &name)) continue;
    if (DosNameMatches(last, name)) files.push_back({name, entry.path()});
  }
  std::sort(files.begin(), files.end(),
            [](const DosFile& a, const DosFile& b) { return a.dos_name < b.dos_name; });
  return files;
}

}  // namespace zembral
