// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/xms_driver.h"

#include <cstring>

namespace platform::host {

namespace {

// Keeps extended-memory blocks as zero-filled byte vectors in a map keyed by handle, and copies
// bytes between them and conventional memory. A handle from an allocation names its block in moves
// until it is freed, after which the number can be given out again. Free space is summed from the
// blocks themselves, so there is no counter to keep in step. Failures return false with a code in
// error, which success leaves untouched.
constexpr uint8_t kNoMemory = 0xA0;
constexpr uint8_t kNoHandles = 0xA1;
constexpr uint8_t kInvalidHandle = 0xA2;
constexpr uint8_t kInvalidSourceHandle = 0xA3;
constexpr uint8_t kInvalidSourceOffset = 0xA4;
constexpr uint8_t kInvalidDestHandle = 0xA5;
constexpr uint8_t kInvalidDestOffset = 0xA6;
constexpr uint8_t kInvalidLength = 0xA7;
constexpr std::size_t kMaxHandles = 32;

// Segment in the high word, offset in the low: 0x12340010 gives 0x12340 + 0x10 = 0x12350.
uint32_t RealLinear(uint32_t packed) {
  return Linear(uint16_t(packed >> 16), uint16_t(packed));
}

}  // namespace

XmsDriver::XmsDriver(DosMemory& memory, uint32_t kilobytes)
    : memory_(memory), total_kilobytes_(kilobytes) {}

uint32_t XmsDriver::FreeKilobytes() const {
  uint32_t used = 0;
  for (const auto& [handle, block] : blocks_) used += uint32_t(block.size() / 1024);
  // Cannot wrap below zero, because AllocateBlock refuses more than is free.
  return total_kilobytes_ - used;
}

bool XmsDriver::AllocateBlock(uint16_t kilobytes, uint16_t& handle, uint8_t& error) {
  if (kilobytes > FreeKilobytes()) {
    error = kNoMemory;
    return false;
  }
  if (blocks_.size() >= kMaxHandles) {
    error = kNoHandles;
    return false;
  }
  // Takes the lowest unused number, so with 1 and 3 open the next is 2. Starts at 1 because
  // MoveBlock reads 0 as conventional memory.
  uint16_t h = 1;
  while (blocks_.count(h)) ++h;
  blocks_[h].assign(std::size_t(kilobytes) * 1024, 0);
  handle = h;
  return true;
}

bool XmsDriver::FreeBlock(uint16_t handle, uint8_t& error) {
  if (!blocks_.erase(handle)) {
    error = kInvalidHandle;
    return false;
  }
  return true;
}

bool XmsDriver::MoveBlock(const Move& move, uint8_t& error) {
  if (move.length % 2 != 0) {
    error = kInvalidLength;
    return false;
  }
  // Resolve both ends to a byte range; handle 0 is conventional memory.
  std::vector<uint8_t> conventional;
  uint8_t* source = nullptr;
  if (move.source_handle == 0) {
    conventional.resize(move.length);
    if (!memory_.Read(RealLinear(move.source_offset), conventional.data(), move.length)) {
      error = kInvalidSourceOffset;
      return false;
    }
    source = conventional.data();
  } else {
    const auto block = blocks_.find(move.source_handle);
    if (block == blocks_.end()) {
      error = kInvalidSourceHandle;
      return false;
    }
    // Checks the offset first, then subtracts, since adding offset and length could wrap in 32
    // bits. In a 1024-byte block, offset 1000 allows length 24 but not 26.
    if (move.source_offset > block->second.size() ||
        move.length > block->second.size() - move.source_offset) {
      error = kInvalidSourceOffset;
      return false;
    }
    source = block->second.data() + move.source_offset;
  }
  if (move.dest_handle == 0) {
    if (!memory_.Write(RealLinear(move.dest_offset), source, move.length)) {
      error = kInvalidDestOffset;
      return false;
    }
    return true;
  }
  const auto block = blocks_.find(move.dest_handle);
  if (block == blocks_.end()) {
    error = kInvalidDestHandle;
    return false;
  }
  if (move.dest_offset > block->second.size() ||
      move.length > block->second.size() - move.dest_offset) {
    error = kInvalidDestOffset;
    return false;
  }
  // Both handles may name the same block with overlapping ranges, which memcpy does not allow.
  std::memmove(block->second.data() + move.dest_offset, source, move.length);
  return true;
}

}  // namespace platform::host
