// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS file specifications as the door hands them to us ("*.GIF", "..\TORBAN.GIF"), turned
// into host files: "\" or "/" separate components, each component is found exactly or
// case-insensitively, and a wildcard in the last component matches DOS-style (name and
// extension separately, "*" and "?").
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zembral {

struct DosFile {
  std::string dos_name;             // the name as the door shows it: upper-case 8.3
  std::filesystem::path host_path;  // empty when a plain (wildcard-free) name does not exist
};

// The host file a DOS specification without wildcards names, if it exists.
bool ResolveDosFile(std::string_view spec, std::filesystem::path& host_path);

// Every file a specification names, sorted by name. A wildcard matching nothing gives none;
// a plain name that does not exist gives one entry with an empty host path.
std::vector<DosFile> ExpandDosSpec(std::string_view spec);

// True when text is an 8.3 DOS name (case aside); when so, upper is its upper-case form.
bool IsDosName(std::string_view text, std::string* upper = nullptr);

// DOS wildcard match of a name against a pattern, both case-insensitive; a name that is
// no 8.3 name matches nothing.
bool DosNameMatches(std::string_view pattern, std::string_view name);

}  // namespace zembral
