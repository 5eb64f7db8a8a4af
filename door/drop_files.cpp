// SPDX-License-Identifier: GPL-3.0-or-later
// The drop-file readers: DORINFOn.DEF, EXITINFO.BBS (with DORINFO1.DEF beside it),
// DOOR.SYS and DOOR32.SYS.
#include <cstdint>
#include <cstring>
#include <string>

#include "door/file_helpers.h"
#include "door/session.h"
#include "platform/exit_codes.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"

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

}  // namespace

bool ReadDorinfo(std::string_view path) {
  TextFile file;
  if (!OpenText(file, path, 'R', platform::OpenReadDenyNone)) return false;
  DropFileReader reader(file);
  reader.Skip(3, 't');
  DoorSession.PortIndex = PortIndexOf(reader.Text(), 3);
  const std::string speed = reader.Text();
  // "2400 BAUD,N,8,1", or only the digits as today's hosts write it: a speed given is a
  // remote caller, who must never get the local sysop's session. The number must stand
  // whole (a speed has no sign); one that does not, or does not fit, leaves the speed 0.
  const std::string number = speed.substr(0, speed.find(' '));
  int32_t baud = 0;
  if (number.find_first_not_of("0123456789") == std::string::npos) Decimal(number, baud);
  DoorSession.BaudRate = baud;
  reader.Skip(1, 't');
  DoorSession.FirstName = reader.Text(80);
  DoorSession.UserName = DoorSession.FirstName;
  DoorSession.LastName = reader.Text(80);
  if (!DoorSession.LastName.empty())
    DoorSession.UserName = DoorSession.UserName.str() + " " + DoorSession.LastName.str();
  reader.Skip(1, 't');
  const std::string graphics = reader.Text();
  DoorSession.GraphicsMode = !graphics.empty() && graphics[0] == '0' ? 1 : 2;
  reader.Skip(1, 'n');
  DoorSession.MinutesLeft = static_cast<uint16_t>(reader.Number());
  CloseText(file);
  return true;
}

bool ReadExitinfo(std::string_view path) {
  std::string dorinfo(path.substr(0, path.size() >= 12 ? path.size() - 12 : 0));
  ReadDorinfo(dorinfo + "DORINFO1.DEF");
  BlockFile file;
  if (!OpenFile(file, path, 'R', 1, platform::OpenReadDenyNone)) return false;
  const std::size_t block = BlockFileSize(file) == 2363 ? 2363 : 1868;
  uint8_t record[2363];
  const int32_t got = BlockRead(file, record, block);
  CloseFile(file);
  // A short record is a read error of the run-time, which ends the program.
  if (got != static_cast<int32_t>(block)) DoorExit(platform::ExitReadError);
  const std::size_t length = record[241] > 35 ? 35 : record[241];
  const std::string name(reinterpret_cast<const char*>(record + 242), length);
  DoorSession.UserName = name;
  const std::size_t space = name.find(' ');
  DoorSession.FirstName = space == std::string::npos ? std::string() : name.substr(0, space);
  DoorSession.LastName = space == std::string::npos ? name : name.substr(space + 1);
  if (record[block == 2363 ? 675 : 360] & 0x08) DoorSession.GraphicsMode = 2;
  return true;
}

bool ReadDoorSys(std::string_view path) {
  TextFile file;
  if (!OpenText(file, path, 'R', platform::OpenReadDenyNone)) return false;
  DropFileReader reader(file);
  // "COM1:", or "COM1" without the colon as some hosts write it.
  std::string port = reader.Text();
  if (!port.empty() && port.back() == ':') port.pop_back();
  DoorSession.PortIndex = !port.empty() ? PortIndexOf(port, port.size() - 1) : -1;
  DoorSession.BaudRate = reader.Number();
  reader.Number();
  DoorSession.NodeNumber = static_cast<uint8_t>(reader.Number());
  DoorSession.LockedBaud = reader.Number();
  reader.Skip(4, 'c');
  const std::string name = reader.Text(80);
  DoorSession.UserName = name;
  const std::size_t space = name.find(' ');
  DoorSession.FirstName = space == std::string::npos ? name : name.substr(0, space);
  DoorSession.LastName = space == std::string::npos ? std::string() : name.substr(space + 1);
  reader.Skip(4, 't');  // 11-14
  reader.Skip(2, 'n');  // 15-16
  reader.Skip(1, 't');  // 17
  reader.Skip(1, 'n');  // 18
  DoorSession.MinutesLeft = static_cast<uint16_t>(reader.Number());
  DoorSession.GraphicsMode = reader.Text() == "NG" ? 1 : 2;
  CloseText(file);
  return true;
}

bool ReadDoor32Sys(std::string_view path) {
  TextFile file;
  if (!OpenText(file, path, 'R', platform::OpenReadDenyNone)) return false;
  DropFileReader reader(file);
  // Comm type 0 local, 1 serial, 2 telnet; the handle is the line, already open.
  const int32_t comm_type = reader.Number();
  const int32_t handle = reader.Number();
  const bool remote = comm_type == 1 || comm_type == 2;
  const int32_t baud = reader.Number();
  // A remote comm type is a caller whatever the speed line says: a speed of 0 would give
  // them the local sysop's session.
  DoorSession.BaudRate = remote ? (baud > 0 ? baud : 38400) : 0;
  DoorSession.PortIndex = remote ? 0 : -1;
  reader.Skip(1, 't');  // BBS name and version
  reader.Skip(1, 'n');  // user record number
  const std::string real_name = reader.Text(80);
  const std::string alias = reader.Text(80);
  const std::string name = real_name.empty() ? alias : real_name;
  if (!name.empty()) {
    DoorSession.UserName = name;
    const std::size_t space = name.find(' ');
    DoorSession.FirstName = name.substr(0, space);
    DoorSession.LastName = space == std::string::npos ? std::string() : name.substr(space + 1);
  }
  reader.Skip(1, 'n');  // security level
  DoorSession.MinutesLeft = static_cast<uint16_t>(reader.Number());
  // 0 ASCII; 1 ANSI, 2 Avatar, 3 RIP and 4 Max Graphics all understand ANSI.
  const std::string emulation = reader.Text();
  DoorSession.GraphicsMode = !emulation.empty() && emulation[0] == '0' ? 1 : 2;
  DoorSession.NodeNumber = static_cast<uint8_t>(reader.Number());
  CloseText(file);
  if (remote) platform::TheMachine().system->UseHandedLine(1, handle, comm_type == 2);
  return true;
}
