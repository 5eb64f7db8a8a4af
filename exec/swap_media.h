// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pieces of one swapped execution shared by the swap-out sequence and the resident part:
// the execution state (copied into the prefix while the child runs, so the resident part
// needs nothing of the door's swapped data), the prefix layout of the resident part, and
// writing and reading the image on each medium.
#include <cstdint>
#include <string>

#include "exec/swap_exec.h"
#include "platform/memory.h"

namespace exec {

// Offsets in the door's prefix while the child runs.
inline constexpr uint16_t kSavedPrefixStart = 0x005C;
inline constexpr uint16_t kSavedPrefixBytes = 0x0580 - 0x005C;  // 1316
inline constexpr uint16_t kPrefixStackPointer = 0x005C;
inline constexpr uint16_t kPrefixFcb1 = 0x0060;
inline constexpr uint16_t kPrefixFcb2 = 0x0070;
inline constexpr uint16_t kPrefixEmptyTail = 0x0080;
inline constexpr uint16_t kPrefixExecBlock = 0x0082;
inline constexpr uint16_t kPrefixStubStack = 0x0090;
inline constexpr uint16_t kPrefixVector0 = 0x0092;
inline constexpr uint16_t kPrefixSavedTable = 0x0096;
inline constexpr uint16_t kPrefixSavedTableInfo = 0x00AA;
inline constexpr uint16_t kPrefixSavedHandles = 0x00B0;
inline constexpr uint16_t kPrefixSavedStandard = 0x00B6;
inline constexpr uint16_t kPrefixProgramPath = 0x00BC;
inline constexpr uint16_t kPrefixCommandTail = 0x010E;
inline constexpr uint16_t kPrefixStackTop = 0x028E;
inline constexpr uint16_t kPrefixState = 0x028F;
inline constexpr uint16_t kPrefixDescriptor = 0x02F3;
inline constexpr uint16_t kPrefixXmsMove = 0x0303;
inline constexpr uint16_t kPrefixExecResult = 0x0313;
inline constexpr uint16_t kPrefixReclaimAddress = 0x0317;
inline constexpr uint16_t kPrefixStub = 0x031A;
inline constexpr uint16_t kPrefixIret = 0x0405;
inline constexpr uint16_t kPrefixExecSequence = 0x0406;
inline constexpr uint16_t kPrefixSwapIn = 0x04D0;
inline constexpr uint16_t kStubBytes = 438;
inline constexpr uint16_t kSwapInBytes = 168;
// Where the stub's code lies in the door's image: the first bytes above the resident part.
inline constexpr uint16_t kStubImageOffset = ResidentParagraphs * 16 + 0x10;
inline constexpr uint16_t kOwnDataOffset = 0x0590;  // from the own MCB: prefix + 58h paragraphs

using platform::Mcb;

struct ExecutionState {
  platform::FarPointer XmsEntry;
  uint16_t FirstBlock = 0;
  uint16_t OwnBlock = 0;
  uint16_t EnvironmentBlock = 0;
  uint16_t KeptBlock = 0;  // 0: none
  uint16_t ExtraBlocks = 0;
  uint16_t Handle = 0;
  int8_t Medium = 0;
  uint16_t EmsFrame = 0;
  std::string FileName;  // at most 80 characters

  static constexpr uint16_t kBytes = 100;
  void Store(platform::DosMemory& memory, uint32_t address) const;
  static ExecutionState Load(platform::DosMemory& memory, uint32_t address);
};

void StoreDescriptor(platform::DosMemory& memory, uint32_t address, const BlockDescriptor& d);
BlockDescriptor LoadDescriptor(platform::DosMemory& memory, uint32_t address);

// Sequential access to the image on the medium of one execution. The writer's Save routines
// answer 0 or 0502h and release the medium on a failure; the reader's answer false and
// leave the release to the caller.
class SwapImageWriter {
 public:
  explicit SwapImageWriter(const ExecutionState& state) : state_(state) {}
  // Writes the block's saved paragraphs and, when next is given, next's descriptor.
  uint16_t SaveBlockEms(const BlockDescriptor& block, const BlockDescriptor* next);
  uint16_t SaveBlockXms(const BlockDescriptor& block, const BlockDescriptor* next);
  uint16_t SaveBlockDisk(const BlockDescriptor& block, const BlockDescriptor* next);
  uint16_t SaveBlock(const BlockDescriptor& block, const BlockDescriptor* next);
  // After the last block: the disk file is closed, the EMS page unmapped. 0 or 0502h.
  uint16_t Finish();

 private:
  bool EmsWrite(uint32_t address, uint32_t paragraphs);
  const ExecutionState& state_;
  uint16_t ems_page_ = 0xFFFF;      // logical page mapped at physical page 0
  uint16_t ems_paragraph_ = 0x400;  // next paragraph in it; 400h: full
  uint32_t xms_offset_ = 0;
};

class SwapImageReader {
 public:
  explicit SwapImageReader(const ExecutionState& state) : state_(state) {}
  bool Open();
  bool ReadBlock(uint32_t address, uint32_t paragraphs);
  bool ReadDescriptor(BlockDescriptor& descriptor, uint32_t address);
  void Close();

 private:
  bool ReadBytes(uint32_t address, uint32_t bytes);
  const ExecutionState& state_;
  uint16_t ems_page_ = 0xFFFF;
  uint16_t ems_paragraph_ = 0x400;
  uint32_t xms_offset_ = 0;
  uint16_t disk_handle_ = 0;
};

// Gives the medium back (disk: closes the open handle, if any, and deletes the file).
void ReleaseSwapMedium(const ExecutionState& state, bool disk_file_open);

// The resident part (run after the child): makes the block of a descriptor an allocated
// block of its size again; start is where the chain walk begins and moves on.
bool ReclaimBlock(const BlockDescriptor& block, uint16_t& start, const ExecutionState& state);
// Reads the image back into the blocks it came from and releases the medium; a failure ends
// the door (255, or 0 after an XMS failure).
void SwapIn(uint16_t prefix);

}  // namespace exec
