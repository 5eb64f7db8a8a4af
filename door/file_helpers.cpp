// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/file_helpers.h"

#include <cstdlib>

#include "door/screen_io.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace door {

namespace {

using platform::kDosAccessDenied;
using platform::kDosOk;

constexpr int kMarkerAttempt = 5;  // the marker shows from this attempt on
constexpr int kFirstPausedAttempt = 6;
constexpr int kLastAttempt = 31;
constexpr int kMarkerOffset = 158;  // row 1, column 80
constexpr uint8_t kMarkerChar = 0xFE;
constexpr uint8_t kMarkerAttribute = 0x8B;  // blinking light cyan on black
constexpr uint8_t kEndOfFile = 0x1A;
constexpr std::size_t kEndOfFileWindow = 128;
constexpr std::size_t kReadAhead = 4096;
// Pending text goes out at the close (one piece for a log line, so appends from several
// nodes never interleave) or when this much has gathered.
constexpr std::size_t kWriteBehind = 65536;

platform::Files& Dos() {
  return *platform::TheMachine().files;
}

void SetMarkerCell(uint8_t ch, uint8_t attribute) {
  platform::Console* console = platform::TheMachine().console;
  if (console == nullptr) return;
  uint8_t* cell = console->ScreenMemory() + kMarkerOffset;
  cell[0] = ch;
  cell[1] = attribute;
  console->Present();
}

// Whether a refused open may pass by waiting: only another open's sharing mode, which ends
// when that node closes the file. A refusal of the file system itself (a read-only file, a
// directory, no room for a name) stays, and so does every other error.
bool HeldByAnotherOpen(uint16_t result) {
  return result == kDosAccessDenied && Dos().ExtendedError() == platform::kDosSharingViolation;
}

// The retry around every open: opens refused by another open's sharing mode are tried again,
// at once for the first five attempts and after a change of the clock's seconds from the
// sixth on, while a marker in the sysop's top right corner shows that the door waits for a
// file. A door asked to stop, or whose caller has hung up, waits for no file.
template <typename OpenOnce>
bool SharedOpen(std::string_view name, OpenOnce open_once) {
  if (name.empty()) return false;
  int attempts = 0;
  uint16_t result;
  do {
    ++attempts;
    if (attempts == kMarkerAttempt) SetMarkerCell(kMarkerChar, kMarkerAttribute);
    if (attempts >= kFirstPausedAttempt) Pause(1);
    result = open_once();
  } while (HeldByAnotherOpen(result) && attempts < kLastAttempt && !WaitingIsOver());
  if (attempts >= kMarkerAttempt) SetMarkerCell(0, 0);
  return result == kDosOk;
}

char ModeLetter(char mode) {
  return platform::UpperAscii(mode);
}

// Appending to a text file starts at its end, or at the first end-of-file character among
// its last 128 bytes, which the file loses.
uint16_t CutAtEndOfFile(uint16_t handle) {
  platform::Files& dos = Dos();
  uint32_t size = 0;
  uint16_t result = dos.Size(handle, size);
  if (result != kDosOk || size == 0) return result;
  uint32_t window = size < kEndOfFileWindow ? size : kEndOfFileWindow;
  char tail[kEndOfFileWindow];
  uint32_t position = 0;
  uint32_t got = 0;
  result =
      dos.Seek(handle, static_cast<int32_t>(size - window), platform::kSeekFromStart, position);
  if (result == kDosOk) result = dos.Read(handle, tail, window, got);
  if (result != kDosOk) return result;
  for (uint32_t i = 0; i < got; ++i) {
    if (static_cast<uint8_t>(tail[i]) != kEndOfFile) continue;
    result = dos.Seek(handle, static_cast<int32_t>(size - window + i), platform::kSeekFromStart,
                      position);
    uint32_t none = 0;
    return result == kDosOk ? dos.Write(handle, nullptr, 0, none) : result;
  }
  return kDosOk;
}

// One open of name by mode letter: R opens with read_access, W creates, A opens with
// append_access and then places the file's end with to_end (closing it when that fails).
template <typename ToEnd>
uint16_t OpenByLetter(std::string_view name, char letter, uint8_t read_access,
                      uint8_t append_access, uint16_t& handle, ToEnd to_end) {
  platform::Files& dos = Dos();
  switch (letter) {
    case 'R':
      return dos.Open(name, read_access, handle);
    case 'W':
      return dos.Create(name, 0, handle);
    case 'A': {
      uint16_t result = dos.Open(name, append_access, handle);
      if (result != kDosOk) return result;
      result = to_end(handle);
      if (result != kDosOk) (void)dos.Close(handle);  // the open's own error is the answer
      return result;
    }
    default:
      return platform::kDosInvalidFunction;
  }
}

bool Fill(TextFile& file) {
  if (file.position < file.buffer.size()) return true;
  if (file.at_end || file.handle < 0 || file.writing) return false;
  file.buffer.resize(kReadAhead);
  file.position = 0;
  uint32_t got = 0;
  uint16_t result =
      Dos().Read(static_cast<uint16_t>(file.handle), file.buffer.data(), kReadAhead, got);
  file.buffer.resize(result == kDosOk ? got : 0);
  // An end-of-file character ends a DOS text file.
  std::size_t eof = file.buffer.find(static_cast<char>(kEndOfFile));
  if (eof != std::string::npos) {
    file.buffer.resize(eof);
    file.at_end = true;
  }
  if (file.buffer.empty()) file.at_end = true;
  return !file.buffer.empty();
}

// A piece a full disk cut short would join the next line written: the file goes back to its
// earlier end, unless another node has appended behind it meanwhile.
void TakeBackAppend(uint16_t handle, uint32_t done) {
  platform::Files& dos = Dos();
  uint32_t end = 0;
  uint32_t size = 0;
  if (dos.Seek(handle, 0, platform::kSeekFromCurrent, end) != kDosOk ||
      dos.Size(handle, size) != kDosOk || size != end || end < done) {
    return;
  }
  uint32_t none = 0;
  if (dos.Seek(handle, static_cast<int32_t>(end - done), platform::kSeekFromStart, end) == kDosOk) {
    (void)dos.Write(handle, nullptr, 0, none);  // a cut that fails leaves the piece
  }
}

bool Flush(TextFile& file) {
  if (file.buffer.empty()) return true;
  uint32_t done = 0;
  auto handle = static_cast<uint16_t>(file.handle);
  auto size = static_cast<uint32_t>(file.buffer.size());
  uint16_t result = file.appending ? Dos().Append(handle, file.buffer.data(), size, done)
                                   : Dos().Write(handle, file.buffer.data(), size, done);
  file.buffer.clear();
  if (result == kDosOk && done == size) return true;
  if (file.appending && result == kDosOk && done > 0) TakeBackAppend(handle, done);
  return false;
}

}  // namespace

bool OpenFile(BlockFile& file, std::string_view name, char mode, uint16_t record_size,
              uint8_t sharing) {
  file = BlockFile{};
  file.record_size = record_size == 0 ? 1 : record_size;
  char letter = ModeLetter(mode);
  uint16_t handle = 0;
  bool opened = SharedOpen(name, [&] {
    return OpenByLetter(name, letter, sharing, sharing, handle, [](uint16_t h) {
      uint32_t position = 0;
      return Dos().Seek(h, 0, platform::kSeekFromEnd, position);
    });
  });
  if (opened) file.handle = handle;
  return opened;
}

bool OpenText(TextFile& file, std::string_view name, char mode, uint8_t sharing) {
  (void)sharing;  // text files open in compatibility mode whatever the caller passes
  file = TextFile{};
  char letter = ModeLetter(mode);
  uint16_t handle = 0;
  bool opened = SharedOpen(name, [&] {
    return OpenByLetter(name, letter, platform::kAccessRead, platform::kAccessReadWrite, handle,
                        CutAtEndOfFile);
  });
  if (!opened) return false;
  file.handle = handle;
  file.writing = letter != 'R';
  file.appending = letter == 'A';
  return true;
}

bool CloseFile(BlockFile& file) {
  if (file.handle < 0) return false;
  uint16_t result = Dos().Close(static_cast<uint16_t>(file.handle));
  file.handle = -1;
  return result == kDosOk;
}

bool CloseText(TextFile& file) {
  if (file.handle < 0) return false;
  bool flushed = !file.writing || Flush(file);
  uint16_t result = Dos().Close(static_cast<uint16_t>(file.handle));
  file = TextFile{};
  return flushed && result == kDosOk;
}

bool ReadLine(TextFile& file, std::string& line, std::size_t max_len) {
  line.clear();
  if (!Fill(file)) return false;
  bool pending_cr = false;  // a CR that ends the line if LF follows
  while (Fill(file)) {
    char c = file.buffer[file.position++];
    if (c == '\n') return true;
    if (pending_cr && line.size() < max_len) line += '\r';
    pending_cr = c == '\r';
    if (!pending_cr && line.size() < max_len) line += c;
  }
  return true;
}

int ReadByte(TextFile& file) {
  if (!Fill(file)) return -1;
  return static_cast<uint8_t>(file.buffer[file.position++]);
}

int PeekByte(TextFile& file) {
  if (!Fill(file)) return -1;
  return static_cast<uint8_t>(file.buffer[file.position]);
}

bool EndOfText(TextFile& file) {
  return !Fill(file);
}

bool WriteText(TextFile& file, std::string_view text) {
  if (file.handle < 0 || !file.writing) return false;
  file.buffer.append(text);
  return file.buffer.size() < kWriteBehind || Flush(file);
}

bool WriteLine(TextFile& file, std::string_view line) {
  if (file.handle < 0 || !file.writing) return false;
  file.buffer.append(line);
  return WriteText(file, "\r\n");
}

int32_t BlockRead(BlockFile& file, void* data, std::size_t bytes) {
  if (file.handle < 0) return -1;
  uint32_t got = 0;
  uint16_t result =
      Dos().Read(static_cast<uint16_t>(file.handle), data, static_cast<uint32_t>(bytes), got);
  return result == kDosOk ? static_cast<int32_t>(got) : -1;
}

int32_t BlockWrite(BlockFile& file, const void* data, std::size_t bytes) {
  if (file.handle < 0) return -1;
  uint32_t done = 0;
  uint16_t result =
      Dos().Write(static_cast<uint16_t>(file.handle), data, static_cast<uint32_t>(bytes), done);
  return result == kDosOk ? static_cast<int32_t>(done) : -1;
}

int32_t BlockFileSize(BlockFile& file) {
  if (file.handle < 0) return -1;
  uint32_t size = 0;
  if (Dos().Size(static_cast<uint16_t>(file.handle), size) != kDosOk) return -1;
  return static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
}

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  uint16_t handle = 0;
  uint16_t result = Dos().Open(name, platform::kOpenReadDenyNone, handle);
  if (result == kDosOk) (void)Dos().Close(handle);  // opened for reading: nothing to lose
  return result == kDosOk || result == kDosAccessDenied;
}

uint32_t FileSizeOf(std::string_view name) {
  BlockFile file;
  if (!OpenFile(file, name, 'R', 1, platform::kOpenReadDenyNone)) return 0;
  int32_t size = BlockFileSize(file);
  CloseFile(file);
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

bool AppendLine(std::string_view file_name, std::string_view line) {
  if (!FileExists(file_name)) {
    // Created only if still missing: another node may have created it (and written to it)
    // since we looked, and truncating it then would lose its lines.
    uint16_t handle = 0;
    if (SharedOpen(file_name, [&] { return Dos().CreateNew(file_name, 0, handle); })) {
      // The empty file is there; the open below reaches it again and answers for it.
      (void)Dos().Close(handle);
    }
  }
  TextFile file;
  if (!OpenText(file, file_name, 'A', platform::kOpenWriteDenyWrite)) return false;
  bool written = WriteLine(file, line);
  return CloseText(file) && written;
}

bool CreateEmptyFile(std::string_view name) {
  TextFile file;
  if (!OpenText(file, name, 'W', platform::kOpenReadWriteDenyAll)) return false;
  return CloseText(file);
}

bool EraseFile(std::string_view name) {
  TextFile file;
  if (!OpenText(file, name, 'R', platform::kOpenReadWriteDenyAll)) return false;
  CloseText(file);
  // A file that stays read-only is refused by the delete, whose answer is the result.
  (void)Dos().SetAttributes(name, 0);
  return Dos().Delete(name) == kDosOk;
}

void EraseAllBut(std::string_view keep) {
  std::string kept = UpperCase(keep);
  platform::FindData found;
  for (uint16_t r = Dos().FindFirst("*.*", platform::kFindEveryFile, found); r == kDosOk;
       r = Dos().FindNext(found)) {
    if (UpperCase(found.name) != kept) EraseFile(found.name);
  }
}

namespace {

// Removes every file and subdirectory of the current directory.
void RemoveContents() {
  platform::Files& dos = Dos();
  platform::FindData found;
  for (uint16_t r = dos.FindFirst("*.*", platform::kAttrDirectory, found); r == kDosOk;
       r = dos.FindNext(found)) {
    if (found.name.empty() || found.name[0] == '.') continue;
    // A symbolic link goes as itself; its target, inside the tree or not, is never entered.
    // A link that stays keeps the directory, whose removal below then fails: the purge is
    // done as far as it can go, and nobody waits for its answer.
    if (found.is_link) {
      (void)dos.Delete(found.name);
      continue;
    }
    PurgeDirectory(found.name);
  }
  for (uint16_t r = dos.FindFirst("*.*", platform::kFindEveryFile, found); r == kDosOk;
       r = dos.FindNext(found)) {
    if (found.is_link) {
      (void)dos.Delete(found.name);  // erasing would reset the attributes of its target
    } else {
      EraseFile(found.name);
    }
  }
}

}  // namespace

void PurgeDirectory(std::string_view dir) {
  platform::Files& dos = Dos();
  if (dos.ChangeDirectory(dir) != kDosOk) return;
  RemoveContents();
  // Still inside dir, its name would reach a namesake below it: nothing more is removed.
  if (dos.ChangeDirectory("..") != kDosOk) return;
  (void)dos.RemoveDirectory(dir);  // one that keeps entries stays, as said above
}

bool EmptyDirectory(std::string_view dir) {
  if (Dos().ChangeDirectory(dir) != kDosOk) return false;
  RemoveContents();
  return true;
}

bool MakeDirectory(std::string_view dir) {
  return MakeDirectoryResult(dir).Ok();
}

platform::DosStatus MakeDirectoryResult(std::string_view dir) {
  const uint16_t error = Dos().MakeDirectory(dir);
  if (error == kDosOk) return {};
  return platform::DosError{error, Dos().Explain(dir, error)};
}

namespace {

// The path as the host names it, for reasons people read.
std::string HostName(std::string_view name) {
  const std::string host = Dos().HostPath(name);
  return host.empty() ? std::string(name) : host;
}

}  // namespace

platform::DosResult<uint8_t> AttributesOf(std::string_view name) {
  platform::Files& dos = Dos();
  uint8_t attributes = 0;
  const uint16_t error = dos.GetAttributes(name, attributes);
  if (error != kDosOk) return platform::DosError{error, dos.Explain(name, error)};
  return attributes;
}

platform::DosStatus ExistingDirectory(std::string_view dir) {
  // A drive's root has no attributes to ask for; it is there when its drive is.
  while (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.remove_suffix(1);
  if (dir.empty() || dir.back() == '\\' || dir.back() == ':') return {};
  platform::Files& dos = Dos();
  uint8_t attributes = 0;
  uint16_t error = dos.GetAttributes(dir, attributes);
  if (error == platform::kDosFileNotFound)
    error = platform::kDosPathNotFound;  // a directory was asked for
  if (error != kDosOk) return platform::DosError{error, dos.Explain(dir, error)};
  if ((attributes & platform::kAttrDirectory) == 0)
    return platform::DosError{platform::kDosPathNotFound, HostName(dir) + ": is not a directory"};
  return {};
}

platform::DosStatus ReadableFile(std::string_view name) {
  const uint8_t attributes = DOS_TRY(AttributesOf(name));
  if ((attributes & platform::kAttrDirectory) != 0)
    return platform::DosError{platform::kDosAccessDenied, HostName(name) + ": is a directory"};
  platform::Files& dos = Dos();
  uint16_t handle = 0;
  if (dos.Open(name, platform::kOpenReadDenyNone, handle) == kDosOk) {
    (void)dos.Close(handle);
    return {};
  }
  const uint16_t error = dos.ExtendedError();
  return platform::DosError{error, dos.Explain(name, error)};
}

bool ChangeDirectory(std::string_view dir) {
  std::string_view path = dir;
  if (path.size() > 3 && path.back() == '\\') path.remove_suffix(1);
  platform::Files& dos = Dos();
  if (path.size() >= 2 && path[1] == ':') {
    char letter = ModeLetter(path[0]);
    if (letter < 'A' || letter > 'Z') return false;
    if (dos.SelectDrive(static_cast<uint8_t>(letter - 'A')) != kDosOk) return false;
    if (path.size() == 2) return true;
  }
  return dos.ChangeDirectory(path) == kDosOk;
}

bool RenameFile(std::string_view old_name, std::string_view new_name) {
  if (!FileExists(old_name)) return false;
  return Dos().Rename(old_name, new_name) == kDosOk;
}

CopyResult CopyFileWithin(std::string_view src, std::string_view dst, uint32_t limit) {
  if (!FileExists(src)) return CopyResult::Failed;
  BlockFile in;
  if (!OpenFile(in, src, 'R', 1, platform::kOpenReadDenyNone)) return CopyResult::Failed;
  uint32_t size = 0;
  uint64_t room = 0;
  CopyResult result = CopyResult::Copied;
  if (Dos().Size(static_cast<uint16_t>(in.handle), size) != kDosOk)
    result = CopyResult::Failed;
  else if (size > limit)
    result = CopyResult::TooLarge;
  else if (Dos().FreeSpace(DirectoryOf(dst), room) != kDosOk || room < size)
    result = CopyResult::NoRoom;
  BlockFile out;
  if (result != CopyResult::Copied ||
      !OpenFile(out, dst, 'W', 1, platform::kOpenReadWriteDenyAll)) {
    CloseFile(in);
    return result == CopyResult::Copied ? CopyResult::Failed : result;
  }
  // At most the limit, and one byte more to tell a file that grows beyond it meanwhile.
  uint32_t done = 0;
  const uint32_t most = limit == UINT32_MAX ? limit : limit + 1;
  const uint16_t error =
      Dos().Copy(static_cast<uint16_t>(in.handle), static_cast<uint16_t>(out.handle), most, done);
  CloseFile(in);
  // A device (however it was reached) is no file; the destination's close is where a full
  // disk may show last; a copy shorter than the file met a full disk.
  if (error == kDosAccessDenied)
    result = CopyResult::NotAFile;
  else if (error != kDosOk || done < size)
    result = CopyResult::Failed;
  else if (done > limit)
    result = CopyResult::TooLarge;
  if (!CloseFile(out) && result == CopyResult::Copied) result = CopyResult::Failed;
  return result;
}

bool CopyFile(std::string_view src, std::string_view dst) {
  return CopyFileWithin(src, dst, UINT32_MAX) == CopyResult::Copied;
}

platform::DosStatus MakeOwnDirectory(std::string_view dir) {
  const uint16_t error = Dos().MakeHeldDirectory(dir);
  if (error == kDosOk) return {};
  return platform::DosError{error, Dos().Explain(dir, error)};
}

bool TakeLeftoverDirectory(std::string_view dir) {
  return Dos().TakeDirectory(dir) == kDosOk;
}

std::string UpperCase(std::string_view s) {
  return platform::UpperAscii(s);
}

std::string AddBackslash(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != '\\') out += '\\';
  return out;
}

std::string DirectoryOf(std::string_view path) {
  platform::Files& dos = Dos();
  std::string current;
  // The current drive always has a current directory; a failure would leave the root.
  (void)dos.CurrentDirectory(0, current);
  current =
      AddBackslash(std::string(1, static_cast<char>('A' + dos.CurrentDrive())) + ":\\" + current);
  // A Linux spelling separates with "/" as well.
  std::size_t last = path.find_last_of("\\/");
  std::string result =
      last == std::string_view::npos ? current : std::string(path.substr(0, last + 1));
  if (result.find(':') == std::string::npos) result = current.substr(0, 2) + result;
  return UpperCase(result);
}

std::string NumText(uint16_t value, int width) {
  std::string digits = std::to_string(value);
  std::size_t wanted = static_cast<std::size_t>(std::abs(width));
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), width > 0 ? '0' : ' ');
  return digits;
}

std::string HexWord(uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[i] = kDigits[value & 0x0F];
    value >>= 4;
  }
  return out;
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

}  // namespace door
