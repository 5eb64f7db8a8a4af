// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Program search and command line: file specifications, the program and command-processor
// search, the command rewrite, redirections and the swap-file directory.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bounded_string.h"

namespace exec {

// ParseFileSpec flags; the attribute byte of what was found (masked 7Fh) is in bits 8-14.
inline constexpr int16_t SpecWildcard = 0x0001;
inline constexpr int16_t SpecHasExt = 0x0002;
inline constexpr int16_t SpecHasName = 0x0004;
inline constexpr int16_t SpecHasDir = 0x0008;
inline constexpr int16_t SpecHasDrive = 0x0010;
inline constexpr int16_t SpecExists = 0x0020;
inline constexpr int16_t SpecIsDir = 0x1000;
inline constexpr int16_t kSpecReadOnly = 0x0100;
inline constexpr std::size_t kMaxSpecDir = 66;

// The characters that end a word of a command line (backslash is not one of them).
inline constexpr std::string_view kCommandSeparators = ";,=+/\"[]|<> \t";

enum SpecMode { ForDirectory = 0, ForProgram = 1 };

struct FileSpec {
  BoundedString<2> SpecDrive;
  BoundedString<kMaxSpecDir> SpecDir;
  BoundedString<8> SpecName;
  BoundedString<4> SpecExt;
};

// Program kinds of FindProgram.
inline constexpr int kProgramDirect = 1;
inline constexpr int kProgramBatch = 2;
inline constexpr int kProgramShell = 3;

extern BoundedString<255> CommandProcessor;
extern BoundedString<129> CommandProcessorArgs;

std::string GetEnvValue(std::string_view name);
// Expands spec into a full path (drive, absolute directory, name, extension): flags >= 0, or
// -1 bad drive, -2 missing directory, -3 bad dot form, -4 bad drive letter, -5 directory too
// long, -6 a critical error. full is empty on an error.
int16_t ParseFileSpec(std::string_view spec, SpecMode mode, FileSpec& parts, std::string& full);
bool IsPlainFile(std::string_view path);
int TryExtensions(std::string& path);
// The kind above, 0 not found, -1..-6 the name's ParseFileSpec error (-3 also for a wildcard
// or no name), -7 no name and no command processor. On success name is the full path.
int FindProgram(std::string& name);
void FindCommandProcessor();
// Batch files and the bare shell run through the command processor; false when none is known.
bool RewriteCommand(int kind, std::string& program, std::string& arguments);
// Takes every redirection out of arguments from start (the first '<' or '>'); an output
// name to append to gets a leading '>'. False on a malformed or repeated redirection.
bool ParseRedirections(std::string& arguments, std::size_t start, std::string& in_name,
                       std::string& out_name, std::string& err_name);
bool FindSwapDirectory(std::string& dir);

}  // namespace exec
