// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/catalogue.h"

#include <algorithm>
#include <new>

#include "app/notices.h"
#include "app/work_paths.h"
#include "door/external_programs.h"
#include "door/file_helpers.h"
#include "door/session.h"
#include "door/sysop_notes.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace app {

// Finds the configuration file, reads it line by line and fills the area and picture tables that
// the browser indexes. ReadConfiguration picks the name from the command line and hands it to
// ReadConfigurationFile, which passes lines to a Reading by their first character. An area line
// fills a new AreaRecord, scans a directory or a list file into FileTable and sorts that stretch
// before the next line is read. Areas therefore hold adjoining index ranges, and FileCount must be
// current before an area line is taken, since the new range starts just past it.
AreaRecord AreaTable[MaxAreas + 1];
uint8_t AreaCount = 0;
// AddEntry allocates the entries one by one. Sorting moves the pointers, so a picture's index is
// settled only once its area is finished.
FileEntry* FileTable[MaxFiles + 1] = {};
uint16_t FileCount = 0;

BoundedString<80> ProtocolDriver;
BoundedString<128> XmodemCommand;
BoundedString<128> YmodemCommand;
BoundedString<128> ZmodemCommand;

namespace {

// Equals the capacity of AreaRecord::path, so a path that Anchored keeps within this limit fits
// the field whole.
constexpr std::size_t kLineLength = 80;
constexpr char kConfigurationName[] = "TORBAN.CFG";

std::string Quoted(std::string_view name) {
  std::string text = "\"";
  text += name;
  text += '"';
  return text;
}

}  // namespace

std::string Anchored(const std::string& path, std::size_t limit) {
  // A drive letter counts as fixed too, even in a form like C:PICS. Such a path comes back
  // untouched, as does an empty one.
  bool relative =
      !path.empty() && path[0] != '\\' && path[0] != '/' && !(path.size() >= 2 && path[1] == ':');
  if (!relative) return path;
  platform::Files& files = *platform::TheMachine().files;
  std::string current;
  if (files.CurrentDirectory(0, current) != platform::kDosOk) return path;
  std::string full(1, static_cast<char>('A' + files.CurrentDrive()));
  full += ":\\";
  if (!current.empty()) full += current + "\\";
  full += path;
  return full.size() <= limit ? full : path;
}

namespace {

// The state of one reading of the configuration. The counters are wider than the tables'
// fields: the area count keeps rising past MaxAreas and the file count past the limit, and
// neither may wrap.
struct Reading {
  int area_lines = 0;
  int file_count = 0;
  int file_limit = MaxFiles;
  std::string_view area_name;

  void AddEntry(std::string_view name) {
    ++file_count;
    // The first entry past the limit gives the notices, and later ones leave silently at the next
    // test. FinishArea pulls the count back to the limit, so a following area with pictures gives
    // the notices again under its own name.
    if (file_count == file_limit + 1) {
      ShowNotice("Configuration exceeds limits, limiting number of files.");
      ShowNotice("Not scanning the remainder of area " + Quoted(area_name));
      return;
    }
    if (file_count > file_limit + 1) return;
    FileEntry* entry = new (std::nothrow) FileEntry;
    if (entry == nullptr) {
      // Out of memory: the catalogue stops growing here, and the next picture reports it.
      --file_count;
      file_limit = file_count;
      return;
    }
    entry->name = name;
    entry->area = static_cast<uint8_t>(area_lines);
    FileTable[file_count] = entry;
  }

  void FinishArea(AreaRecord& area) {
    // AddEntry may have counted one or more past the limit, so the count is clamped before it
    // becomes an index. When nothing was added, last ends up one below first, which is how an
    // empty area is written.
    file_count = std::min(file_count, file_limit);
    FileCount = static_cast<uint16_t>(file_count);
    area.last = FileCount;
    SortArea(area.first, area.last);
  }

  void ScanDirectory(AreaRecord& area) {
    area.path = Anchored(door::AddBackslash(area.path), kLineLength);
    ShowNotice("Scanning area " + Quoted(area.name));
    platform::Files& files = *platform::TheMachine().files;
    platform::FindData found;
    std::string pattern = area.path.str() + "*.GIF";
    for (uint16_t error = files.FindFirst(pattern, platform::kFindEveryEntry, found); error == 0;
         error = files.FindNext(found)) {
      AddEntry(found.name);
    }
    FinishArea(area);
  }

  void ScanListFile(AreaRecord& area) {
    door::TextFile list;
    // A list that cannot be opened leaves an empty area. FileCount stays as it was, so the next
    // area starts at the same index, and area.path still holds the list's own path.
    if (!door::OpenText(list, area.path, 'R', platform::kOpenReadWriteDenyNone)) {
      area.last = static_cast<uint16_t>(area.first - 1);
      return;
    }
    std::string line;
    // The first line of the list names the pictures' directory and replaces the list's path in the
    // record. The remaining lines become entries without a look at the disk.
    if (!door::ReadLine(list, line, kLineLength)) line.clear();
    area.path = Anchored(door::AddBackslash(line), kLineLength);
    ShowNotice("Scanning area " + Quoted(area.name));
    while (door::ReadLine(list, line, kLineLength)) AddEntry(line);
    FinishArea(area);
    door::CloseText(list);
  }

  void AreaLine(std::string_view line) {
    std::string_view name, path;
    std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
      path = line;
    } else {
      // In "@Cars|C:\CARS" the bar stands at 5, so the name is the four characters after the kind
      // mark.
      name = line.substr(1, bar - 1);
      path = line.substr(bar + 1);
    }
    ++area_lines;
    area_name = name;
    if (area_lines == MaxAreas + 1) {
      ShowNotice("Configuration exceeds limits, limiting number of areas.");
    }
    if (area_lines > MaxAreas) {
      ShowNotice("Not scanning area " + Quoted(name));
      return;
    }
    AreaRecord& area = AreaTable[area_lines];
    area.first = static_cast<uint16_t>(FileCount + 1);
    area.name = name;
    area.path = path;
    AreaCount = static_cast<uint8_t>(area_lines);
    if (line[0] == '@') {
      ScanDirectory(area);
    } else {
      ScanListFile(area);
    }
  }

  void TransferCommand(std::string_view line) {
    if (line.size() < 2) return;
    std::size_t space = line.find(' ');
    // "#Z sz -q -b" gives "sz -q -b": only the first blank divides. A later line for the same
    // letter replaces the earlier command.
    std::string_view command = space == std::string_view::npos ? line : line.substr(space + 1);
    switch (line[1]) {
      case 'X':
      case 'x':
        XmodemCommand = command;
        break;
      case 'Y':
      case 'y':
        YmodemCommand = command;
        break;
      case 'Z':
      case 'z':
        ZmodemCommand = command;
        break;
      default:
        break;
    }
  }

  void LogPathLine(std::string_view line) {
    std::string path(line.substr(1));
    // Macros are expanded first, so Anchored judges and measures the text that will be used as the
    // path.
    door::ExpandMacros(path, door::MacroTarget::kPath);
    LogPath = Anchored(path, LogPath.kCapacity);
  }
};

}  // namespace

std::string ChooseConfigurationFile(const std::vector<std::string>& parameters) {
  // Parameter 1 is the drop file; parameter 2 may be the port switch "/I" or "/I:...". Any
  // other word there is the configuration file, even when it begins with "/": on this host
  // that is how an absolute path begins.
  std::string second = parameters.size() >= 2 ? door::UpperCase(parameters[1]) : "";
  std::size_t k = second == "/I" || second.starts_with("/I:") ? 3 : 2;
  // k is the place of the configuration name, and it must be the last word: DROPFILE /I:5 MY.CFG
  // has k = 3 and gives MY.CFG. With fewer or more words than k the default name is used.
  if (parameters.size() == k) return parameters[k - 1].substr(0, kLineLength);
  return kConfigurationName;
}

std::string ConfigurationInUse(const std::vector<std::string>& parameters) {
  std::string name = ChooseConfigurationFile(parameters);
  // A BBS may start the door from its own directory: then the door's configuration is the
  // one beside the program.
  if (name == kConfigurationName && !door::FileExists(name)) name = ProgramDirectory() + name;
  return name;
}

void ReadConfiguration() {
  platform::System& system = *platform::TheMachine().system;
  std::vector<std::string> parameters;
  for (int i = 1; i <= system.ParameterCount(); ++i) parameters.push_back(system.Parameter(i));
  ReadConfigurationFile(ConfigurationInUse(parameters));
}

void ReadConfigurationFile(const std::string& name) {
  ShowNotice("Searching for configuration");
  door::TextFile config;
  if (!door::OpenText(config, name, 'R', platform::kOpenReadWriteDenyNone)) {
    ShowNotice("Cannot open configuration file");
    // The reason is asked for after the failed open. A file that proves readable here is reported
    // as held by another node.
    const platform::DosStatus readable = door::ReadableFile(name);
    door::TellSysop("Cannot open configuration file (" +
                    (readable.Ok() ? name + ": in use by another node" : readable.Reason()) + ")");
    door::EndSession();
  }
  ShowNotice("Loading configuration");

  std::string line;
  for (int header = 1; header <= 3; ++header) door::ReadLine(config, line, kLineLength);
  if (!door::ReadLine(config, line, kLineLength)) line.clear();
  ProtocolDriver = line;

  FileCount = 0;
  AreaCount = 0;
  XmodemCommand = YmodemCommand = ZmodemCommand = "";
  Reading reading;
  while (door::ReadLine(config, line, kLineLength)) {
    if (line.empty()) continue;
    switch (line[0]) {
      case '#':
        reading.TransferCommand(line);
        break;
      case '$':
        reading.LogPathLine(line);
        break;
      case '@':
      case '*':
        reading.AreaLine(line);
        break;
      default:
        break;
    }
  }
  door::CloseText(config);
  AreaCount = static_cast<uint8_t>(std::min(reading.area_lines, MaxAreas));
}

void SortArea(uint16_t first, uint16_t last) {
  // An empty area has last one below first, and there is nothing to sort.
  if (last < first) return;
  // The entries move with their names (the area is the same throughout the range).
  // std::string compares unsigned bytes with a prefix first; stable_sort keeps equal names
  // in scanning order.
  std::stable_sort(
      FileTable + first, FileTable + last + 1,
      [](const FileEntry* a, const FileEntry* b) { return a->name.str() < b->name.str(); });
}

std::string Trim(std::string_view text) {
  // Only blanks are cut, not tabs. A text that is empty or all blanks has no last character to
  // find and gives an empty string.
  std::size_t end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return "";
  std::size_t begin = text.find_first_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace app
