// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS file specifications as the door hands them to us ("*.GIF", "..\TORBAN.GIF"), turned
// into host files through the platform's DOS file rules: "\" or "/" separate components,
// names are found case-insensitively or by their 8.3 alias, wildcards match DOS-style.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace zembral {

struct DosFile {
  std::string dos_name;             // the name as the door shows it: upper-case 8.3
  std::filesystem::path host_path;  // empty when a plain (wildcard-free) name does not exist
};

// The host file a DOS specification without wildcards names, if it exists as a file.
bool ResolveDosFile(platform::Files& files, std::string_view spec,
                    std::filesystem::path& host_path);

// Every file a specification names, sorted by name. A wildcard matching nothing gives none;
// a plain name that does not exist gives one entry with an empty host path.
std::vector<DosFile> ExpandDosSpec(platform::Files& files, std::string_view spec);

}  // namespace zembral
