// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The configuration file and the picture catalogue, built once at start-up.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_string.h"

namespace app {

inline constexpr int MaxAreas = 30;
inline constexpr int MaxFiles = 12000;

struct AreaRecord {
  BoundedString<80> name;
  BoundedString<80> path;  // always ends in a backslash
  uint16_t first = 0;
  uint16_t last = 0;
};

struct FileEntry {
  BoundedString<12> name;
  uint8_t area = 0;
};

extern AreaRecord AreaTable[MaxAreas + 1];  // 1-based
extern uint8_t AreaCount;
extern FileEntry* FileTable[MaxFiles + 1];  // 1-based; null where no entry
extern uint16_t FileCount;

extern BoundedString<80> ProtocolDriver;
extern BoundedString<128> XmodemCommand;
extern BoundedString<128> YmodemCommand;
extern BoundedString<128> ZmodemCommand;

// The configuration file named by the command line's parameters (those after the program
// name), else "TORBAN.CFG" in the current directory.
// Paths are used again long after start-up, from the work directory where the previews are
// built: a path relative to the current directory (where the BBS starts the door) is fixed
// to it when read. If that made it longer than limit, it stays as written.
std::string Anchored(const std::string& path, std::size_t limit);

std::string ChooseConfigurationFile(const std::vector<std::string>& parameters);
// The configuration the door reads for this command line: the one chosen, or TORBAN.CFG
// beside the program when the current directory has none.
std::string ConfigurationInUse(const std::vector<std::string>& parameters);
void ReadConfiguration();
// Reads this configuration file into the catalogue and the settings.
void ReadConfigurationFile(const std::string& name);
void SortArea(uint16_t first, uint16_t last);
std::string Trim(std::string_view text);

}  // namespace app
