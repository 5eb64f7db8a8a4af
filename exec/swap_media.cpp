// SPDX-License-Identifier: GPL-3.0-or-later
// The swap image on EMS, XMS or a disk file.
#include "exec/swap_media.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"

namespace exec {

namespace {

using platform::Linear;
// An EMS page holds 16 KB, which is 0x400 paragraphs of 16 bytes; AllocateEms rounds the image up
// by the same figure.
constexpr uint16_t kEmsPageParagraphs = 0x400;
constexpr uint32_t kDiskPiece = 0x800;      // paragraphs per write
// With 0x10FF paragraphs to move, the first piece is 0x800 and the remaining 0x8FF go together. No
// piece exceeds 0x8FF0 bytes, so each fits a 16-bit DOS count.
constexpr uint32_t kDiskLastPiece = 0x900;  // below this the rest goes in one write

platform::DosMemory& Memory() {
  return *platform::TheMachine().memory;
}
platform::Files& Files() {
  return *platform::TheMachine().files;
}

// One paragraph in the prefix serves as the staging place for each descriptor on its way to the
// medium. Every store overwrites the one before, which is why SwappedExecution saves the prefix
// first.
uint32_t DescriptorAddress() {
  return Linear(Memory().ProgramPrefix(), kPrefixDescriptor);
}

// Copies between conventional memory and the frame's physical page 0 (EMS) in either
// direction, mapping the handle's next logical page whenever the current one is full.
bool EmsTransfer(const ExecutionState& state, uint16_t& page, uint16_t& paragraph, uint32_t address,
                 uint32_t paragraphs, bool to_frame) {
  platform::ExpandedMemory& ems = *platform::TheMachine().ems;
  std::vector<uint8_t> buffer;
  while (paragraphs > 0) {
    // The page is changed before a copy, not after one. An image of exactly 0x400 paragraphs gets
    // one page, and mapping on as soon as it fills would ask for a page that was not allocated.
    if (paragraph >= kEmsPageParagraphs) {
      page = uint16_t(page + 1);
      if (ems.MapPage(0, page, state.Handle) != 0) return false;
      paragraph = 0;
    }
    // A copy stops at the page's end: at paragraph 0x3F0 with 0x20 to move, 0x10 go now and 0x10
    // after the next mapping.
    const uint32_t count = std::min<uint32_t>(kEmsPageParagraphs - paragraph, paragraphs);
    const uint32_t frame = Linear(state.EmsFrame, uint16_t(paragraph * 16));
    buffer.resize(count * 16);
    Memory().Read(to_frame ? address : frame, buffer.data(), buffer.size());
    Memory().Write(to_frame ? frame : address, buffer.data(), buffer.size());
    address += count * 16;
    paragraphs -= count;
    paragraph = uint16_t(paragraph + count);
  }
  return true;
}

// The offset advances only after a successful move, so consecutive calls lay the pieces end to
// end. The reader must repeat the writer's sequence of lengths to find them again.
bool XmsMove(const ExecutionState& state, uint32_t& offset, uint32_t address, uint32_t bytes,
             bool to_xms) {
  platform::ExtendedMemory::Move move;
  move.length = bytes;
  // For the conventional side an XMS move takes handle 0 and a segment:offset pair instead of a
  // linear offset. Linear 0x12345 is split into 0x1234:0x0005. That side's handle is not set here
  // and keeps the default from Move.
  const uint32_t real = platform::XmsRealAddress(uint16_t(address >> 4), uint16_t(address & 15));
  if (to_xms) {
    move.source_offset = real;
    move.dest_handle = state.Handle;
    move.dest_offset = offset;
  } else {
    move.source_handle = state.Handle;
    move.source_offset = offset;
    move.dest_offset = real;
  }
  uint8_t error = 0;
  if (!platform::TheMachine().xms->MoveBlock(move, error)) return false;
  offset += bytes;
  return true;
}

// Moves paragraphs between conventional memory and the disk file in the image's pieces.
bool DiskTransfer(uint16_t handle, uint32_t address, uint32_t paragraphs, bool to_disk) {
  std::vector<uint8_t> buffer;
  while (paragraphs > 0) {
    const uint32_t count = paragraphs >= kDiskLastPiece ? kDiskPiece : paragraphs;
    buffer.resize(count * 16);
    uint32_t done = 0;
    if (to_disk) {
      Memory().Read(address, buffer.data(), buffer.size());
      if (Files().Write(handle, buffer.data(), uint32_t(buffer.size()), done) != 0) return false;
    } else {
      if (Files().Read(handle, buffer.data(), uint32_t(buffer.size()), done) != 0) return false;
      // A short read leaves this piece's memory untouched, though earlier pieces are already in
      // place.
      if (done == buffer.size()) Memory().Write(address, buffer.data(), buffer.size());
    }
    // DOS reports a full disk as a short count without an error code, so the count has to be
    // checked as well.
    if (done != buffer.size()) return false;
    address += count * 16;
    paragraphs -= count;
  }
  return true;
}

}  // namespace

void ExecutionState::Store(platform::DosMemory& memory, uint32_t address) const {
  // The layout is packed by hand: words low byte first, the medium as a single byte at 16, hence
  // the frame at the odd offset 17 and the name from 19. Load must use the same offsets.
  uint8_t bytes[kBytes] = {};
  auto word = [&](int at, uint16_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
  };
  word(0, XmsEntry.offset);
  word(2, XmsEntry.segment);
  word(4, FirstBlock);
  word(6, OwnBlock);
  word(8, EnvironmentBlock);
  word(10, KeptBlock);
  word(12, ExtraBlocks);
  word(14, Handle);
  bytes[16] = uint8_t(Medium);
  word(17, EmsFrame);
  // A shorter name is followed by zeros from the cleared buffer, but one of 80 characters has no
  // terminator. Load therefore limits its length search to 80.
  const std::size_t name = std::min<std::size_t>(FileName.size(), 80);
  std::memcpy(bytes + 19, FileName.data(), name);
  memory.Write(address, bytes, kBytes);
}

ExecutionState ExecutionState::Load(platform::DosMemory& memory, uint32_t address) {
  uint8_t bytes[kBytes] = {};
  memory.Read(address, bytes, kBytes);
  auto word = [&](int at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); };
  ExecutionState state;
  state.XmsEntry = {word(0), word(2)};
  state.FirstBlock = word(4);
  state.OwnBlock = word(6);
  state.EnvironmentBlock = word(8);
  state.KeptBlock = word(10);
  state.ExtraBlocks = word(12);
  state.Handle = word(14);
  // The cast brings the sign back: a medium of -1 is stored as 0xFF.
  state.Medium = int8_t(bytes[16]);
  state.EmsFrame = word(17);
  state.FileName.assign(reinterpret_cast<const char*>(bytes + 19),
                        strnlen(reinterpret_cast<const char*>(bytes + 19), 80));
  return state;
}

// The fields and the unused bytes fill exactly 16 bytes, so a descriptor travels as one whole
// paragraph on every medium.
void StoreDescriptor(platform::DosMemory& memory, uint32_t address, const BlockDescriptor& d) {
  memory.WriteWord(address, d.Segment);
  memory.WriteWord(address + 2, d.Paragraphs);
  memory.WriteWord(address + 4, d.Offset);
  memory.WriteWord(address + 6, d.Saved);
  memory.WriteWord(address + 8, d.Following);
  memory.Write(address + 10, d.Unused, sizeof d.Unused);
}

BlockDescriptor LoadDescriptor(platform::DosMemory& memory, uint32_t address) {
  BlockDescriptor d;
  d.Segment = memory.ReadWord(address);
  d.Paragraphs = memory.ReadWord(address + 2);
  d.Offset = memory.ReadWord(address + 4);
  d.Saved = memory.ReadWord(address + 6);
  d.Following = memory.ReadWord(address + 8);
  memory.Read(address + 10, d.Unused, sizeof d.Unused);
  return d;
}

uint16_t SwapImageWriter::SaveBlockEms(const BlockDescriptor& block, const BlockDescriptor* next) {
  bool ok = EmsTransfer(state_, ems_page_, ems_paragraph_, Linear(block.Segment, block.Offset),
                        block.Saved, true);
  if (ok && next) {
    StoreDescriptor(Memory(), DescriptorAddress(), *next);
    ok = EmsTransfer(state_, ems_page_, ems_paragraph_, DescriptorAddress(), 1, true);
  }
  if (ok) return 0;
  (void)platform::TheMachine().ems->ReleasePages(state_.Handle);  // the medium is given up
  return kSwapImageWriteFailed;
}

uint16_t SwapImageWriter::SaveBlockXms(const BlockDescriptor& block, const BlockDescriptor* next) {
  bool ok = XmsMove(state_, xms_offset_, Linear(block.Segment, block.Offset),
                    uint32_t(block.Saved) * 16, true);
  if (ok && next) {
    StoreDescriptor(Memory(), DescriptorAddress(), *next);
    ok = XmsMove(state_, xms_offset_, DescriptorAddress(), 16, true);
  }
  if (ok) return 0;
  uint8_t error = 0;
  (void)platform::TheMachine().xms->FreeBlock(state_.Handle, error);  // the medium is given up
  return kSwapImageWriteFailed;
}

uint16_t SwapImageWriter::SaveBlockDisk(const BlockDescriptor& block, const BlockDescriptor* next) {
  bool ok = DiskTransfer(state_.Handle, Linear(block.Segment, block.Offset), block.Saved, true);
  if (ok && next) {
    StoreDescriptor(Memory(), DescriptorAddress(), *next);
    ok = DiskTransfer(state_.Handle, DescriptorAddress(), 1, true);
  }
  if (ok) return 0;
  ReleaseSwapMedium(state_, true);
  return kSwapImageWriteFailed;
}

uint16_t SwapImageWriter::SaveBlock(const BlockDescriptor& block, const BlockDescriptor* next) {
  switch (state_.Medium) {
    case kSwapMediumEms:
      return SaveBlockEms(block, next);
    case kSwapMediumXms:
      return SaveBlockXms(block, next);
    default:
      return SaveBlockDisk(block, next);
  }
}

uint16_t SwapImageWriter::Finish() {
  if (state_.Medium == kSwapMediumDisk) {
    if (Files().Close(state_.Handle) != 0) {
      ReleaseSwapMedium(state_, false);
      return kSwapImageWriteFailed;
    }
  } else if (state_.Medium == kSwapMediumEms) {
    (void)platform::TheMachine().ems->MapPage(0, 0xFFFF, state_.Handle);  // tidies the frame
  }
  return 0;
}

bool SwapImageReader::Open() {
  if (state_.Medium != kSwapMediumDisk) return true;
  return Files().Open(state_.FileName, platform::kAccessRead, disk_handle_) == 0;
}

bool SwapImageReader::ReadBytes(uint32_t address, uint32_t bytes) {
  switch (state_.Medium) {
    case kSwapMediumEms:
      return EmsTransfer(state_, ems_page_, ems_paragraph_, address, bytes / 16, false);
    case kSwapMediumXms:
      return XmsMove(state_, xms_offset_, address, bytes, false);
    default:
      return DiskTransfer(disk_handle_, address, bytes / 16, false);
  }
}

bool SwapImageReader::ReadBlock(uint32_t address, uint32_t paragraphs) {
  return ReadBytes(address, paragraphs * 16);
}

// The transfers can only deliver to conventional memory, so the paragraph lands at address first
// and is decoded from there. If the read fails, the caller's descriptor keeps its old values.
bool SwapImageReader::ReadDescriptor(BlockDescriptor& descriptor, uint32_t address) {
  if (!ReadBytes(address, 16)) return false;
  descriptor = LoadDescriptor(Memory(), address);
  return true;
}

void SwapImageReader::Close() {
  if (state_.Medium == kSwapMediumDisk) (void)Files().Close(disk_handle_);  // read only
}

// The last step of a swap, after the image is read back or given up: a failure here has no
// one left to tell, and costs at most a medium the driver or the disk keeps.
void ReleaseSwapMedium(const ExecutionState& state, bool disk_file_open) {
  switch (state.Medium) {
    case kSwapMediumEms:
      (void)platform::TheMachine().ems->ReleasePages(state.Handle);
      break;
    case kSwapMediumXms: {
      uint8_t error = 0;
      (void)platform::TheMachine().xms->FreeBlock(state.Handle, error);
      break;
    }
    case kSwapMediumDisk:
      if (disk_file_open) (void)Files().Close(state.Handle);
      (void)Files().Delete(state.FileName);
      break;
    default:
      break;
  }
}

}  // namespace exec
