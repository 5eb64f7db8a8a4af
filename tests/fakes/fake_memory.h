// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory family for tests: the emulated arena with chains a test lays out and handles
// that only record what they stand for, and EMS and XMS drivers that fail on demand.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/ems_driver.h"
#include "platform/host/memory_arena.h"
#include "platform/host/xms_driver.h"

class FakeMemory : public platform::host::MemoryArena {
 public:
  struct Block {
    uint16_t owner;  // 0 free; kOwnerProgram: the program's prefix
    uint16_t paragraphs;
  };
  static constexpr uint16_t kOwnerProgram = 0xFFFF;
  // Writes a chain from the first MCB, the last block 'Z'; answers the MCB segments. The
  // program's prefix is the block marked own (its owner kOwnerProgram, first such block
  // unless own_index says otherwise) and env_index its environment.
  std::vector<uint16_t> LayOut(const std::vector<Block>& blocks, std::size_t own_index,
                               std::size_t env_index);
  // Every byte from the first MCB to the top of conventional memory.
  std::vector<uint8_t> Conventional();

  bool IsRemote(std::string_view) override { return remote; }

  struct OpenedFile {
    std::string path;
    bool create = false;
    uint8_t access = 0;
    bool open = true;
    bool at_end = false;
  };
  bool remote = false;
  std::map<std::string, uint16_t> open_errors;  // DOS path -> error of opening it
  std::set<std::string> existing;               // what an open without create finds
  std::vector<OpenedFile> files;                // by identifier - kStandardFiles
  // What a handle stands for: a standard file's number, or the recorded opened file's path.
  std::string FileBehind(uint16_t handle);

 protected:
  uint16_t OpenSystemFile(std::string_view dos_path, bool create, uint8_t access, int& id) override;
  void CloseSystemFile(int id) override;
  uint16_t SeekSystemFileToEnd(int id) override;
};

class FakeEms : public platform::host::EmsDriver {
 public:
  FakeEms(platform::DosMemory& memory, uint32_t kilobytes, uint8_t version)
      : EmsDriver(memory, kilobytes, version) {}
  uint8_t Status() override { return status; }
  uint8_t MapPage(uint8_t physical, uint16_t logical, uint16_t handle) override;
  uint8_t status = 0;
  int maps = 0;
  int fail_map = -1;  // the map call (counted from 0) that fails with 80h
};

class FakeXms : public platform::host::XmsDriver {
 public:
  FakeXms(platform::DosMemory& memory, uint32_t kilobytes) : XmsDriver(memory, kilobytes) {}
  bool AllocateBlock(uint16_t kilobytes, uint16_t& handle, uint8_t& error) override;
  bool MoveBlock(const Move& move, uint8_t& error) override;
  int moves = 0;
  int fail_move = -1;  // the move (counted from 0) that fails
  uint16_t last_allocation = 0;
};
