// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An XMS driver (2.0 subset): extended-memory blocks by handle, and moves between them and
// conventional memory.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/memory.h"

namespace platform::host {

class XmsDriver : public ExtendedMemory {
 public:
  static constexpr uint16_t kEntrySegment = 0x00D0;

  XmsDriver(DosMemory& memory, uint32_t kilobytes);

  uint8_t InstallCheck() override { return 0x80; }
  FarPointer Entry() override { return {0x0000, kEntrySegment}; }
  bool AllocateBlock(uint16_t kilobytes, uint16_t& handle, uint8_t& error) override;
  bool FreeBlock(uint16_t handle, uint8_t& error) override;
  bool MoveBlock(const Move& move, uint8_t& error) override;

  uint32_t FreeKilobytes() const;
  std::size_t OpenHandles() const { return blocks_.size(); }

 private:
  DosMemory& memory_;
  uint32_t total_kilobytes_;
  std::map<uint16_t, std::vector<uint8_t>> blocks_;
};

}  // namespace platform::host
