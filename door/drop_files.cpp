// SPDX-License-Identifier: GPL-3.0-or-later
// The drop-file readers: each file's lines into a DropFile.
#include "door/drop_files.h"

#include <cstdint>
#include <limits>
#include <string>

#include "door/file_helpers.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace door {

namespace {

// A whole word as a 32-bit decimal number with an optional sign.
bool Decimal(const std::string& word, int32_t& value) {
  if (word.empty()) return false;
  std::size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
  if (i == word.size()) return false;
  int64_t v = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    v = v * 10 + (word[i] - '0');
    if (v > INT32_MAX + 1ll) return false;
  }
  if (word[0] == '-') v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Reads a text drop file line by line the way the BBS's own reader does: as text, as a
// number (the next word, across line ends) or as a character. A number that is not a
// number reads as 0 and leaves the file in error: every later read gives empty text or 0.
class DropFileReader {
 public:
  explicit DropFileReader(TextFile& file) : file_(file) {}

  std::string Text(std::size_t max_len = 255) {
    std::string text;
    if (failed_) return text;
    for (int c = Peek(); c >= 0 && c != '\r' && c != '\n'; c = Peek()) {
      Take();
      if (text.size() < max_len) text += static_cast<char>(c);
    }
    SkipLineEnd();
    return text;
  }

  int32_t Number() {
    if (failed_) return 0;
    int c = Peek();
    while (c >= 0 && static_cast<uint8_t>(c) <= ' ') {
      Take();
      c = Peek();
    }
    std::string word;
    while (c >= 0 && static_cast<uint8_t>(c) > ' ' && word.size() < 32) {
      word += static_cast<char>(Take());
      c = Peek();
    }
    int32_t value = 0;
    if (!word.empty() && !Decimal(word, value)) {
      failed_ = true;
      return 0;
    }
    SkipRestOfLine();
    return value;
  }

  void Character() {
    if (failed_) return;
    if (Peek() >= 0 && Peek() != '\r' && Peek() != '\n') Take();
    SkipRestOfLine();
  }

  void Skip(int lines, char kind) {
    for (int i = 0; i < lines; ++i) {
      if (kind == 't') Text();
      if (kind == 'n') Number();
      if (kind == 'c') Character();
    }
  }

 private:
  // End of file at the end of the bytes or at a Ctrl-Z.
  int Peek() {
    int c = PeekByte(file_);
    return c == 0x1A ? -1 : c;
  }
  int Take() { return Peek() < 0 ? -1 : ReadByte(file_); }

  void SkipLineEnd() {
    int c = Peek();
    if (c == '\r') {
      Take();
      c = Peek();
    }
    if (c == '\n') Take();
  }
  void SkipRestOfLine() {
    while (Peek() >= 0 && Peek() != '\r' && Peek() != '\n') Take();
    SkipLineEnd();
  }

  TextFile& file_;
  bool failed_ = false;
};

// The port digit of "COMn": PortIndex 0 for COM1; a line too short to hold it gives no port.
int16_t PortIndexOf(const std::string& line, std::size_t position) {
  if (position >= line.size()) return -1;
  return static_cast<int16_t>(static_cast<uint8_t>(line[position]) - '1');
}

using Result = platform::DosResult<DropFile>;

// A count the session keeps in fewer bits: below 0 it is 0, beyond the field's reach the
// largest the field holds, never the low bits of a larger number.
template <typename Field>
Field Saturated(int32_t value) {
  constexpr int32_t kMost = std::numeric_limits<Field>::max();
  return static_cast<Field>(value < 0 ? 0 : value > kMost ? kMost : value);
}

// The emulation as a number (0 ASCII; 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics, which all
// understand ANSI) or as its word in any case, as some hosts write it; empty is ANSI.
uint8_t GraphicsOfEmulation(const std::string& emulation) {
  return (!emulation.empty() && emulation[0] == '0') || UpperCase(emulation) == "ASCII" ? 1 : 2;
}

// Why the file just refused could not be opened.
Result Unopened(std::string_view path) {
  return Result::Failure(platform::TheMachine().files->ExtendedError(),
                         "cannot open " + std::string(path));
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

CallerName SplitName(std::string_view name, OneWordName one_word) {
  const std::size_t space = name.find(' ');
  if (space == std::string_view::npos) {
    if (one_word == OneWordName::First) return {std::string(name), std::string(name), ""};
    return {std::string(name), "", std::string(name)};
  }
  return {std::string(name), std::string(name.substr(0, space)),
          std::string(name.substr(space + 1))};
}

DropFileKind DropFileKindOf(std::string_view path) {
  const std::string name = UpperCase(path);
  if (name.size() >= 12 && name.substr(name.size() - 12, 7) == "DORINFO")
    return DropFileKind::Dorinfo;
  if (EndsWith(name, "EXITINFO.BBS")) return DropFileKind::Exitinfo;
  if (EndsWith(name, "DOOR.SYS")) return DropFileKind::DoorSys;
  if (EndsWith(name, "DOOR32.SYS")) return DropFileKind::Door32Sys;
  return DropFileKind::Unknown;
}

Result ReadDorinfo(std::string_view path) {
  TextFile file;
  if (!OpenText(file, path, 'R', platform::kOpenReadDenyNone)) return Unopened(path);
  DropFile drop;
  DropFileReader reader(file);
  reader.Skip(3, 't');
  drop.PortIndex = PortIndexOf(reader.Text(), 3);
  const std::string speed = reader.Text();
  // "2400 BAUD,N,8,1", or only the digits as today's hosts write it: a speed given is a
  // remote caller, who must never get the local sysop's session. The number must stand
  // whole (a speed has no sign); one that does not, or does not fit, leaves the speed 0.
  const std::string number = speed.substr(0, speed.find(' '));
  int32_t baud = 0;
  if (number.find_first_not_of("0123456789") == std::string::npos) Decimal(number, baud);
  drop.BaudRate = baud;
  reader.Skip(1, 't');
  // The first and last names stand on lines of their own.
  CallerName name;
  name.first = reader.Text(80);
  name.last = reader.Text(80);
  name.user = name.last.empty() ? name.first : name.first + " " + name.last;
  drop.Name = name;
  reader.Skip(1, 't');
  const std::string graphics = reader.Text();
  drop.GraphicsMode = !graphics.empty() && graphics[0] == '0' ? 1 : 2;
  reader.Skip(1, 'n');
  drop.MinutesLeft = Saturated<uint16_t>(reader.Number());
  CloseText(file);
  return drop;
}

Result ReadExitinfo(std::string_view path) {
  std::string dorinfo(path.substr(0, path.size() >= 12 ? path.size() - 12 : 0));
  // The DORINFO1.DEF beside it gives the line and the minutes; without it they stay as
  // they were.
  Result beside = ReadDorinfo(dorinfo + "DORINFO1.DEF");
  DropFile drop = beside.Ok() ? beside.Value() : DropFile{};
  BlockFile file;
  if (!OpenFile(file, path, 'R', 1, platform::kOpenReadDenyNone)) return Unopened(path);
  const std::size_t block = BlockFileSize(file) == 2363 ? 2363 : 1868;
  uint8_t record[2363];
  const int32_t got = BlockRead(file, record, block);
  CloseFile(file);
  // A short record is a read error of the run-time.
  if (got != static_cast<int32_t>(block))
    return Result::Failure(platform::kDosReadFault, std::string(path) + " is too short");
  const std::size_t length = record[241] > 35 ? 35 : record[241];
  const std::string name(reinterpret_cast<const char*>(record + 242), length);
  drop.Name = SplitName(name, OneWordName::Last);
  if (record[block == 2363 ? 675 : 360] & 0x08) drop.GraphicsMode = 2;
  return drop;
}

Result ReadDoorSys(std::string_view path) {
  TextFile file;
  if (!OpenText(file, path, 'R', platform::kOpenReadDenyNone)) return Unopened(path);
  DropFile drop;
  DropFileReader reader(file);
  // "COM1:", or "COM1" without the colon as some hosts write it.
  std::string port = reader.Text();
  if (!port.empty() && port.back() == ':') port.pop_back();
  drop.PortIndex = !port.empty() ? PortIndexOf(port, port.size() - 1) : -1;
  drop.BaudRate = reader.Number();
  reader.Number();
  drop.NodeNumber = Saturated<uint8_t>(reader.Number());
  drop.LockedBaud = reader.Number();
  reader.Skip(4, 'c');
  drop.Name = SplitName(reader.Text(80), OneWordName::First);
  reader.Skip(4, 't');  // 11-14
  reader.Skip(2, 'n');  // 15-16
  reader.Skip(1, 't');  // 17
  reader.Skip(1, 'n');  // 18
  drop.MinutesLeft = Saturated<uint16_t>(reader.Number());
  drop.GraphicsMode = reader.Text() == "NG" ? 1 : 2;
  CloseText(file);
  return drop;
}

Result ReadDoor32Sys(std::string_view path) {
  TextFile file;
  if (!OpenText(file, path, 'R', platform::kOpenReadDenyNone)) return Unopened(path);
  DropFile drop;
  DropFileReader reader(file);
  // Comm type 0 local, 1 serial, 2 telnet; the handle is the line, already open.
  const int32_t comm_type = reader.Number();
  const int32_t handle = reader.Number();
  const bool remote = comm_type == 1 || comm_type == 2;
  const int32_t baud = reader.Number();
  // A remote comm type is a caller whatever the speed line says: a speed of 0 would give
  // them the local sysop's session.
  drop.BaudRate = remote ? (baud > 0 ? baud : 38400) : 0;
  drop.PortIndex = remote ? 0 : -1;
  reader.Skip(1, 't');  // BBS name and version
  reader.Skip(1, 'n');  // user record number
  const std::string real_name = reader.Text(80);
  const std::string alias = reader.Text(80);
  const std::string name = real_name.empty() ? alias : real_name;
  if (!name.empty()) drop.Name = SplitName(name, OneWordName::First);
  reader.Skip(1, 'n');  // security level
  drop.MinutesLeft = Saturated<uint16_t>(reader.Number());
  drop.GraphicsMode = GraphicsOfEmulation(reader.Text());
  drop.NodeNumber = Saturated<uint8_t>(reader.Number());
  CloseText(file);
  if (remote) drop.Line = DropFile::HandedLine{handle, comm_type == 2};
  return drop;
}

Result ReadDropFileOfKind(DropFileKind kind, std::string_view path) {
  switch (kind) {
    case DropFileKind::Dorinfo:
      return ReadDorinfo(path);
    case DropFileKind::Exitinfo:
      return ReadExitinfo(path);
    case DropFileKind::DoorSys:
      return ReadDoorSys(path);
    case DropFileKind::Door32Sys:
      return ReadDoor32Sys(path);
    case DropFileKind::Unknown:
      break;
  }
  return Result::Failure(platform::kDosInvalidFunction);
}

}  // namespace door
