// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

#include "platform/ascii.h"

namespace platform {

namespace {

// Builds typed access to DOS memory on the virtual Read, Write and ListOfLists: bytes,
// little-endian words, control blocks, vectors and file names parsed into an FCB. The byte and
// word helpers drop the success flag, so a caller that must know whether an address was in range
// calls Read or Write itself.
bool EndsFileName(char c) {
  return static_cast<unsigned char>(c) <= ' ' ||
         std::string_view(".\"/\\[]|<>+=;,:").find(c) != std::string_view::npos;
}

// Copies one field (name or extension) of at most width characters into the FCB.
std::size_t ParseField(std::string_view text, std::size_t i, uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  for (; i < text.size() && !EndsFileName(text[i]); ++i) {
    // Surplus characters are consumed but not stored, so parsing resumes at the delimiter:
    // LONGFILENAME.TXT gives LONGFILE and TXT.
    if (n >= width) continue;
    if (text[i] == '*') {
      while (n < width) field[n++] = '?';
    } else {
      field[n++] = uint8_t(UpperAscii(text[i]));
    }
  }
  return i;
}

}  // namespace

std::size_t DosMemory::ParseFileName(std::string_view text, uint32_t fcb) {
  // Parts missing from the text keep these defaults: drive 0 and a blank name and extension.
  uint8_t bytes[16] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0};
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Skips at most one separator, with blanks allowed on either side.
  if (i < text.size() && std::string_view(":.;,=+").find(text[i]) != std::string_view::npos) ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 1 < text.size() && text[i + 1] == ':' &&
      ((text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z')) {
    // Setting bit 0x20 folds case, so both C: and c: give drive 3.
    bytes[0] = uint8_t((text[i] | 0x20) - 'a' + 1);
    i += 2;
  }
  i = ParseField(text, i, bytes + 1, 8);
  if (i < text.size() && text[i] == '.') i = ParseField(text, i + 1, bytes + 9, 3);
  Write(fcb, bytes, sizeof bytes);
  return i;
}

Mcb DosMemory::ReadMcb(uint16_t at) {
  return {ReadByte(Linear(at, 0)), ReadWord(Linear(at, 1)), ReadWord(Linear(at, 3))};
}

void DosMemory::WriteMcb(uint16_t at, const Mcb& mcb) {
  // Touches only the first five bytes of the block's paragraph.
  WriteByte(Linear(at, 0), mcb.signature);
  WriteWord(Linear(at, 1), mcb.owner);
  WriteWord(Linear(at, 3), mcb.size);
}

uint16_t DosMemory::FirstMcb() {
  const FarPointer lists = ListOfLists();
  // The cast keeps the subtraction inside the segment: offset 0 wraps to FFFEh.
  return ReadWord(Linear(lists.segment, uint16_t(lists.offset - 2)));
}

uint8_t DosMemory::ReadByte(uint32_t address) {
  uint8_t value = 0;
  Read(address, &value, 1);
  return value;
}

uint16_t DosMemory::ReadWord(uint32_t address) {
  uint8_t bytes[2] = {0, 0};
  Read(address, bytes, 2);
  return uint16_t(bytes[0] | (bytes[1] << 8));
}

void DosMemory::WriteByte(uint32_t address, uint8_t value) {
  Write(address, &value, 1);
}

void DosMemory::WriteWord(uint32_t address, uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  Write(address, bytes, 2);
}

FarPointer DosMemory::ReadVector(uint8_t vector) {
  // Four bytes per vector, offset first: 21h has its offset at 84h and its segment at 86h.
  return {ReadWord(vector * 4u), ReadWord(vector * 4u + 2)};
}

void DosMemory::WriteVector(uint8_t vector, FarPointer target) {
  WriteWord(vector * 4u, target.offset);
  WriteWord(vector * 4u + 2, target.segment);
}

}  // namespace platform
