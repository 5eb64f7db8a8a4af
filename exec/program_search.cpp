// SPDX-License-Identifier: GPL-3.0-or-later
// Finding programs, the command processor and the swap-file directory.
#include "exec/program_search.h"

#include <algorithm>
#include <string>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace exec {

// Locates programs, the command processor and a directory for the swap file, resolving names
// through ParseFileSpec. FindCommandProcessor runs COMSPEC through FindProgram and keeps the
// result in these two globals. FindProgram reads CommandProcessor for an empty name, so the
// processor has to be found before a bare shell can be.
BoundedString<255> CommandProcessor;
BoundedString<129> CommandProcessorArgs;

namespace {

constexpr std::size_t kMaxCandidate = 81;

// The kind of a name given with an extension.
int KindByExtension(const FileSpec& parts, int16_t flags) {
  if (!(flags & SpecExists)) return 0;
  return parts.SpecExt == ".BAT" ? kProgramBatch : kProgramDirect;
}

}  // namespace

std::string GetEnvValue(std::string_view name) {
  return platform::TheMachine().files->EnvironmentValue(name);
}

int TryExtensions(std::string& path) {
  static constexpr std::string_view kExtensions[] = {".COM", ".EXE", ".BAT"};
  for (int i = 0; i < 3; ++i) {
    const std::string candidate = (path + std::string(kExtensions[i])).substr(0, kMaxCandidate);
    if (IsPlainFile(candidate)) {
      path = candidate;
      return i < 2 ? kProgramDirect : kProgramBatch;
    }
  }
  return 0;
}

int FindProgram(std::string& name) {
  if (name.empty()) return CommandProcessor.empty() ? -7 : kProgramShell;
  FileSpec parts;
  int16_t flags = ParseFileSpec(name, ForProgram, parts, name);
  if (flags < 0) return flags;
  if ((flags & SpecWildcard) || !(flags & SpecHasName)) return -3;
  const std::string program_name = parts.SpecName.str();
  const std::string extension = platform::UpperAscii(parts.SpecExt);
  parts.SpecExt = extension;
  int kind = (flags & SpecHasExt) ? KindByExtension(parts, flags) : TryExtensions(name);
  if (kind != 0 || (flags & (SpecHasDrive | SpecHasDir))) return kind;

  const std::string path = GetEnvValue("PATH");
  std::size_t i = 0;
  while (kind == 0 && i < path.size()) {
    std::size_t end = path.find(';', i);
    if (end == std::string::npos) end = path.size();
    std::string element = path.substr(i, end - i);
    i = end + 1;
    if (element.empty()) continue;
    if (element.back() != '\\' && element.back() != '/') element += '\\';
    name = element + program_name + extension;
    flags = ParseFileSpec(name, ForProgram, parts, name);
    if (flags < 0) continue;
    kind = extension.empty() ? TryExtensions(name) : KindByExtension(parts, flags);
  }
  return kind;
}

void FindCommandProcessor() {
  if (!CommandProcessor.empty()) return;
  std::string processor = GetEnvValue("COMSPEC");
  CommandProcessorArgs = "";
  int kind = 0;
  if (!processor.empty()) {
    processor.erase(0, std::min(processor.size(), processor.find_first_not_of(" \t")));
    const std::size_t split = processor.find_first_of(kCommandSeparators);
    if (split != std::string::npos) {
      std::string args = processor.substr(split, 128);
      processor.resize(split);
      args.erase(0, std::min(args.size(), args.find_first_not_of(" \t")));
      if (!args.empty()) args += ' ';
      CommandProcessorArgs = args;
    }
    kind = FindProgram(processor);
  }
  if (processor.empty() || kind <= 0) {
    processor = "COMMAND.COM";
    CommandProcessorArgs = "";
    kind = FindProgram(processor);
    if (kind <= 0) processor.clear();
  }
  CommandProcessor = processor;
}

bool FindSwapDirectory(std::string& dir) {
  const std::string candidates[] = {GetEnvValue("TMP"), GetEnvValue("TEMP"), ".\\", "\\"};
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    FileSpec parts;
    std::string full;
    const int16_t flags =
        ParseFileSpec(candidate.substr(0, kMaxCandidate), ForDirectory, parts, full);
    if (flags > 0 && (flags & SpecIsDir) && !(flags & kSpecReadOnly)) {
      dir = full;
      return true;
    }
  }
  return false;
}

}  // namespace exec
