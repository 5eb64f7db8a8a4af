// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File helpers: every file and directory operation of the door, over the DOS file services,
// with explicit sharing bytes and the shared-open retry. None shows a message or ends the
// door: each answers true or false (or 0) and leaves the reaction to its caller.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_result.h"

namespace door {

// A text file read or written line by line (buffered over one DOS handle).
struct TextFile {
  int handle = -1;
  bool writing = false;
  bool appending = false;    // output goes to the end of the file in one piece
  std::string buffer;        // read-ahead or pending output
  std::size_t position = 0;  // next unread byte of buffer
  bool at_end = false;       // the handle has no more bytes
};

// An untyped (block) file with a record size.
struct BlockFile {
  int handle = -1;
  uint16_t record_size = 1;
};

// Opening and closing. mode: 'R', 'W' or 'A' (either case); sharing: the DOS open-mode byte.
bool OpenFile(BlockFile& file, std::string_view name, char mode, uint16_t record_size,
              uint8_t sharing);
bool OpenText(TextFile& file, std::string_view name, char mode, uint8_t sharing);
bool CloseFile(BlockFile& file);
bool CloseText(TextFile& file);

// Reading and writing text. ReadLine stores at most max_len characters of the next line and
// skips the rest of it; false at the end of the file. Lines end in CR LF, LF or the end of
// the file. ReadByte/PeekByte give -1 at the end.
bool ReadLine(TextFile& file, std::string& line, std::size_t max_len = 255);
int ReadByte(TextFile& file);
int PeekByte(TextFile& file);
bool EndOfText(TextFile& file);
bool WriteText(TextFile& file, std::string_view text);
bool WriteLine(TextFile& file, std::string_view line);  // the line, then CR LF

// Reading and writing blocks: bytes moved, or -1 on an error.
int32_t BlockRead(BlockFile& file, void* data, std::size_t bytes);
int32_t BlockWrite(BlockFile& file, const void* data, std::size_t bytes);
int32_t BlockFileSize(BlockFile& file);  // in bytes, -1 on an error

// File operations
bool FileExists(std::string_view name);
uint32_t FileSizeOf(std::string_view name);
bool AppendLine(std::string_view file_name, std::string_view line);
bool CreateEmptyFile(std::string_view name);
bool EraseFile(std::string_view name);
void EraseAllBut(std::string_view keep);
void PurgeDirectory(std::string_view dir);
// Removes everything below dir as PurgeDirectory does, but keeps dir itself, which becomes
// the current directory; false when dir cannot be entered.
bool EmptyDirectory(std::string_view dir);
bool MakeDirectory(std::string_view dir);
// The same with the reason of a failure, in words for the sysop.
platform::DosStatus MakeDirectoryResult(std::string_view dir);
// A file's or directory's DOS attributes, or why they cannot be had (which part is missing).
platform::DosResult<uint8_t> AttributesOf(std::string_view name);
// Whether a file can be opened for reading, and if not, why (missing, a directory, refused).
platform::DosStatus ReadableFile(std::string_view name);
// Whether dir (with or without its closing backslash) is a directory, and if not, why.
platform::DosStatus ExistingDirectory(std::string_view dir);
bool ChangeDirectory(std::string_view dir);
bool RenameFile(std::string_view old_name, std::string_view new_name);
bool CopyFile(std::string_view src, std::string_view dst);
// A copy that first looks at what it copies: only a file (a device, however it is reached,
// is refused), of at most `limit` bytes, when the destination's disk has room for it.
enum class CopyResult { Copied, NotAFile, TooLarge, NoRoom, Failed };
CopyResult CopyFileWithin(std::string_view src, std::string_view dst, uint32_t limit);
// A directory the run holds as its own until it ends, however it ends; and one that no live
// run holds (a killed run's leftover) taken over, so that it can be removed.
platform::DosStatus MakeOwnDirectory(std::string_view dir);
bool TakeLeftoverDirectory(std::string_view dir);

// Text conversions
std::string UpperCase(std::string_view s);
std::string AddBackslash(std::string_view path);
std::string DirectoryOf(std::string_view path);
std::string NumText(uint16_t value, int width);
std::string PadRight(std::string_view text, std::size_t width);  // cut or padded with spaces
std::string HexWord(uint16_t value);

}  // namespace door
