// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/dos_files.h"

#include <algorithm>

#include "platform/ascii.h"

namespace zembral {

// Fails when the attributes cannot be read or name a directory, leaving host_path as it was; when
// no host path is found, host_path has already been overwritten with an empty one.
bool ResolveDosFile(platform::Files& files, std::string_view spec,
                    std::filesystem::path& host_path) {
  uint8_t attributes = 0;
  if (files.GetAttributes(spec, attributes) != platform::kDosOk ||
      (attributes & platform::kAttrDirectory)) {
    return false;
  }
  host_path = files.HostPath(spec);
  return !host_path.empty();
}

std::vector<DosFile> ExpandDosSpec(platform::Files& files, std::string_view spec) {
  const size_t cut = spec.find_last_of("\\/:");
  // The separator stays with the directory, so "..\TORBAN.GIF" splits into "..\" and "TORBAN.GIF"
  // and each found name can be appended as it is.
  const std::string_view directory = cut == std::string_view::npos ? "" : spec.substr(0, cut + 1);
  const std::string_view name = spec.substr(directory.size());
  std::vector<DosFile> found;
  platform::FindData entry;
  for (uint16_t result = files.FindFirst(spec, 0, entry); result == platform::kDosOk;
       result = files.FindNext(entry)) {
    std::string path = files.HostPath(std::string(directory) + entry.name);
    if (!path.empty()) found.push_back({entry.name, path});
  }
  // Also reached when a match was dropped above for want of a host path.
  if (found.empty() && name.find_first_of("*?") == std::string_view::npos) {
    DosFile missing{std::string(name), {}};
    missing.dos_name = platform::UpperAscii(missing.dos_name);
    found.push_back(missing);
  }
  // Plain character order: PIC10.GIF comes before PIC2.GIF.
  std::sort(found.begin(), found.end(),
            [](const DosFile& a, const DosFile& b) { return a.dos_name < b.dos_name; });
  return found;
}

}  // namespace zembral
