// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_memory.h"

// LayOut builds a chain of memory blocks in the arena, while the system file functions keep
// records in place of real files. Closing only marks a record, so an identifier minus
// kStandardFiles stays a valid index into files. The EMS and XMS fakes count calls and pass on to
// the emulation those not chosen to fail.
std::vector<uint16_t> FakeMemory::LayOut(const std::vector<Block>& blocks, std::size_t own_index,
                                         std::size_t env_index) {
  std::vector<uint16_t> mcbs;
  uint16_t at = kFirstMcb;
  for (const Block& block : blocks) {
    mcbs.push_back(at);
    // The extra paragraph is the MCB itself: a block of 16 paragraphs puts the next MCB 17
    // segments on.
    at = uint16_t(at + block.paragraphs + 1);
  }
  // Owners can be written only in a second pass, because the prefix segment is not known until the
  // blocks have been placed.
  const uint16_t prefix = uint16_t(mcbs[own_index] + 1);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const uint16_t owner = blocks[i].owner == kOwnerProgram ? prefix : blocks[i].owner;
    WriteMcb(mcbs[i], {i + 1 == blocks.size() ? platform::kMcbLast : platform::kMcbMiddle, owner,
                       blocks[i].paragraphs});
    // Contents that tell every paragraph apart.
    for (uint32_t p = 0; p < blocks[i].paragraphs; ++p) {
      const uint32_t address = platform::Linear(uint16_t(mcbs[i] + 1 + p), 0);
      for (uint32_t b = 0; b < 16; b += 4) {
        // Each four bytes hold their own linear address, so data that was moved or overwritten no
        // longer matches its place.
        const uint32_t value = address + b;
        Write(address + b, &value, 4);
      }
    }
  }
  // The INT 20h instruction that starts a program segment prefix; it must follow the fill, which
  // covers the same bytes.
  WriteWord(platform::Linear(prefix, 0), 0x20CD);
  SetProgramPrefix(prefix, uint16_t(mcbs[env_index] + 1));
  return mcbs;
}

std::vector<uint8_t> FakeMemory::Conventional() {
  std::vector<uint8_t> bytes(platform::Linear(kConventionalTop - kFirstMcb, 0));
  Read(platform::Linear(kFirstMcb, 0), bytes.data(), bytes.size());
  return bytes;
}

std::string FakeMemory::FileBehind(uint16_t handle) {
  const int entry = SystemFileOf(handle);
  if (entry < 0) return "";
  const int id = SystemFileId(entry);
  if (id < kStandardFiles) return "standard " + std::to_string(id);
  return files[std::size_t(id - kStandardFiles)].path;
}

uint16_t FakeMemory::OpenSystemFile(std::string_view dos_path, bool create, uint8_t access,
                                    int& id) {
  const auto error = open_errors.find(std::string(dos_path));
  // A set error comes before the create step, so a refused create adds nothing to existing or
  // files.
  if (error != open_errors.end()) return error->second;
  if (create) existing.insert(std::string(dos_path));
  if (!existing.count(std::string(dos_path))) return 2;
  files.push_back({std::string(dos_path), create, access, true, false});
  id = int(files.size() - 1) + kStandardFiles;
  return 0;
}

void FakeMemory::CloseSystemFile(int id) {
  files[std::size_t(id - kStandardFiles)].open = false;
}

uint16_t FakeMemory::SeekSystemFileToEnd(int id) {
  files[std::size_t(id - kStandardFiles)].at_end = true;
  return 0;
}

uint8_t FakeEms::MapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
  // Failed calls are counted too, so with fail_map 2 the third call fails and a retry goes
  // through.
  if (maps++ == fail_map) return 0x80;
  return EmsDriver::MapPage(physical, logical, handle);
}

bool FakeXms::AllocateBlock(uint16_t kilobytes, uint16_t& handle, uint8_t& error) {
  last_allocation = kilobytes;
  return XmsDriver::AllocateBlock(kilobytes, handle, error);
}

bool FakeXms::MoveBlock(const Move& move, uint8_t& error) {
  if (moves++ == fail_move) {
    error = 0xA9;
    return false;
  }
  return XmsDriver::MoveBlock(move, error);
}
