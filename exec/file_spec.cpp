// SPDX-License-Identifier: GPL-3.0-or-later
// Expanding a file specification into a full DOS path.
#include <string>

#include "exec/program_search.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace exec {

namespace {

// DOS's critical errors (write protect to general failure) come from the device, not from
// the name: the guard records them instead of letting them reach the sysop.
class CriticalErrorGuard {
 public:
  // Returns the code unchanged, so a call can be wrapped in the guard and still be tested in
  // place.
  uint16_t operator()(uint16_t code) {
    if (platform::IsCriticalError(code)) happened = true;
    return code;
  }
  bool happened = false;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The root keeps its backslash, since "C:" alone means the current directory of the drive;
// "\GAMES\" on C: becomes "C:\GAMES".
std::string WithoutTrailingBackslash(const std::string& drive, const std::string& dir) {
  if (dir.size() <= 1) return drive + "\\";
  return drive + dir.substr(0, dir.size() - 1);
}

// One parse: the parts found so far and the device errors met on the way. Each step gives
// 0 or the parse's negative answer.
struct SpecParse {
  platform::Files& files = *platform::TheMachine().files;
  CriticalErrorGuard guard;
  int16_t flags = 0;
  std::string drive;  // "C:"
  uint8_t drive_number = 0;
  std::string dir;
  std::string name;
  std::string ext;

  // A drive letter and colon, or the current drive.
  int16_t TakeDrive(std::string_view spec, std::size_t& pos, FileSpec& parts) {
    if (spec.size() - pos >= 2 && spec[pos + 1] == ':') {
      const uint8_t letter = uint8_t(spec[pos]) & ~0x20;
      if (letter < 0x41 || letter > 0x60) return -4;
      parts.SpecDrive = std::string{char(letter), ':'};
      drive_number = uint8_t(letter - 'A' + 1);
      flags |= SpecHasDrive;
      pos += 2;
    } else {
      const uint8_t current = files.CurrentDrive();
      parts.SpecDrive = std::string{char('A' + current), ':'};
      drive_number = uint8_t(current + 1);
    }
    drive = parts.SpecDrive.str();
    return 0;
  }

  // The directory part of rest, up to its last slash, or a name of dots alone; rest keeps
  // what follows it.
  int16_t TakeDirectory(std::string_view& rest) {
    const std::size_t slash = rest.find_last_of("\\/");
    if (slash != std::string_view::npos) {
      if (slash + 1 > kMaxSpecDir) return -5;
      dir = std::string(rest.substr(0, slash + 1));
      flags |= SpecHasDir;
      rest = rest.substr(slash + 1);
    }
    if (!rest.empty() && rest[0] == '.' && (rest.size() == 1 || rest[1] == '.')) {
      flags |= SpecHasDir;
      std::string dots;
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '.') return -3;
        dots += i < 2 ? "." : "\\..";
      }
      if (dir.size() + dots.size() + 1 > kMaxSpecDir) return -5;
      dir += dots + "\\";
      rest = {};
    }
    return 0;
  }

  // The name (8 characters) and the extension (3) of what is left.
  void TakeNameAndExt(std::string_view rest) {
    std::size_t i = 0;
    // Characters beyond the eighth are dropped unseen: a wildcard there does not count.
    for (; i < rest.size() && rest[i] != '.'; ++i) {
      if (name.size() == 8) continue;
      flags |= SpecHasName;
      if (rest[i] == '?' || rest[i] == '*') flags |= SpecWildcard;
      name += rest[i];
    }
    if (i < rest.size()) {
      flags |= SpecHasExt;
      ext = ".";
      for (std::size_t j = i + 1; j < rest.size() && j <= i + 3; ++j) {
        if (rest[j] == '?' || rest[j] == '*') flags |= SpecWildcard;
        ext += rest[j];
      }
    }
  }

  // The directory as DOS names it: gone to and asked, then back to return_to.
  int16_t ResolveDirectory(const std::string& return_to) {
    const uint16_t changed = guard(files.ChangeDirectory(WithoutTrailingBackslash(drive, dir)));
    uint16_t read = 0;
    if (changed == 0) {
      std::string current;
      read = guard(files.CurrentDirectory(drive_number, current));
      if (read == 0) dir = current.empty() ? "\\" : "\\" + current + "\\";
    }
    guard(files.ChangeDirectory(return_to));
    return changed != 0 || read != 0 ? -2 : 0;
  }

  // What a name without wildcards stands for: a directory with its attributes, an existing
  // file with its own, or (looked for as a directory) the directory found by that name.
  int16_t Classify(SpecMode mode) {
    if (!(flags & (SpecHasName | SpecHasExt))) {
      flags |= SpecIsDir;
      if (dir != "\\") {
        uint8_t attributes = 0;
        if (guard(files.GetAttributes(WithoutTrailingBackslash(drive, dir), attributes)) != 0)
          return -2;
        flags = int16_t((flags & 0x00FF) | ((attributes & 0x7F) << 8));
      }
      return 0;
    }
    platform::FindData found;
    if (guard(files.FindFirst(drive + dir + name + ext, platform::kAttrSearchFiltered, found)) != 0)
      return 0;
    if (found.Attribute() & platform::kAttrDirectory) {
      if (mode == ForDirectory) {
        dir += found.name + "\\";
        name.clear();
        ext.clear();
        flags = int16_t(((flags & ~(SpecHasName | SpecHasExt)) | SpecHasDir) & 0x00FF);
        flags |= int16_t((found.Attribute() & 0x7F) << 8);
      }
    } else {
      flags |= SpecExists;
      flags = int16_t((flags & 0x00FF) | ((found.Attribute() & 0x7F) << 8));
    }
    return 0;
  }
};

}  // namespace

int16_t ParseFileSpec(std::string_view spec, SpecMode mode, FileSpec& parts, std::string& full) {
  SpecParse parse;
  auto finish = [&](int16_t result) {
    parts.SpecDir = parse.dir;
    parts.SpecName = parse.name;
    parts.SpecExt = parse.ext;
    // DOS keeps no deeper directory than this; a host directory beyond it cannot be named.
    if (result >= 0 && parse.dir.size() > kMaxSpecDir) result = -5;
    if (parse.guard.happened) result = -6;
    full = result < 0 ? std::string() : parts.SpecDrive.str() + parse.dir + parse.name + parse.ext;
    return result;
  };

  std::size_t pos = 0;
  while (pos < spec.size() && IsBlank(spec[pos])) ++pos;
  if (const int16_t error = parse.TakeDrive(spec, pos, parts)) return finish(error);

  std::string current;
  if (parse.guard(parse.files.CurrentDirectory(parse.drive_number, current)) != 0)
    return finish(-1);
  const std::string return_to = parse.drive + "\\" + current;
  parse.dir = "\\" + current;
  if (parse.dir.back() != '\\' && parse.dir.back() != '/') parse.dir += '\\';

  std::string_view rest = spec.substr(pos);
  if (!rest.empty()) {
    if (const int16_t error = parse.TakeDirectory(rest)) return finish(error);
    parse.TakeNameAndExt(rest);
    if (parse.flags & SpecHasDir) {
      if (const int16_t error = parse.ResolveDirectory(return_to)) return finish(error);
    }
  }
  if (!(parse.flags & SpecWildcard)) {
    if (const int16_t error = parse.Classify(mode)) return finish(error);
  }
  return finish(parse.flags);
}

bool IsPlainFile(std::string_view path) {
  uint8_t attributes = 0;
  return platform::TheMachine().files->GetAttributes(path, attributes) == 0 &&
         !(attributes & platform::kAttrDirectory);
}

}  // namespace exec
