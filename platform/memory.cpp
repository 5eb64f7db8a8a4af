// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

namespace platform {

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
  return {ReadWord(vector * 4u), ReadWord(vector * 4u + 2)};
}

void DosMemory::WriteVector(uint8_t vector, FarPointer target) {
  WriteWord(vector * 4u, target.offset);
  WriteWord(vector * 4u + 2, target.segment);
}

}  // namespace platform
