// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The emulated first megabyte: a byte array with DOS's memory allocator working on a real
// MCB chain in it, and the running program's handle table in its prefix. What an open
// handle stands for (a host descriptor, or a fake's record) belongs to the derived class.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace platform::host {

class MemoryArena : public DosMemory {
 public:
  static constexpr uint32_t kMegabyte = 0x100000;
  static constexpr uint16_t kConventionalTop = 0xA000;  // 640 KB, in paragraphs
  static constexpr uint16_t kListOfListsSegment = 0x0070;
  static constexpr uint16_t kListOfListsOffset = 0x0026;
  static constexpr uint16_t kFirstMcb = 0x0200;

  MemoryArena();

  uint16_t Allocate(uint16_t paragraphs, uint16_t& result) override;
  uint16_t Free(uint16_t segment) override;
  uint16_t Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) override;
  FarPointer ListOfLists() override;
  uint16_t ProgramPrefix() override { return prefix_; }
  bool Read(uint32_t address, void* data, std::size_t bytes) override;
  bool Write(uint32_t address, const void* data, std::size_t bytes) override;
  uint16_t Duplicate(uint16_t handle, uint16_t& new_handle) override;
  uint16_t ForceDuplicate(uint16_t handle, uint16_t target) override;
  uint16_t OpenHandle(std::string_view dos_path, uint8_t access, uint16_t& handle) override;
  uint16_t CreateHandle(std::string_view dos_path, uint16_t& handle) override;
  uint16_t SeekHandleToEnd(uint16_t handle) override;
  uint16_t CloseHandle(uint16_t handle) override;

  // Laying out memory (WriteMcb writes one control block). SetProgramPrefix makes the prefix
  // at segment the running program's (with a fresh handle table: 0-4 the standard devices).
  void SetProgramPrefix(uint16_t prefix, uint16_t environment);
  // The usual picture of a DOS machine running one program from the shell: DOS's own
  // block, the shell's prefix and environment, then the program's environment (holding
  // environment_text and the program path), its own block (prefix plus own_paragraphs - 10h
  // of image, filled with a pattern) and one further block it allocated, then free memory.
  void LayOutProgram(std::string_view environment_text, std::string_view program_path,
                     uint16_t own_paragraphs, uint16_t further_paragraphs);

  // The open file behind a handle of the table, for an execute: -1 when the handle is closed.
  int SystemFileOf(uint16_t handle);
  // The standard devices are system files 0 (input), 1 (output), 2 (error), 3 (AUX), 4 (PRN).
  static constexpr int kStandardFiles = 5;

 protected:
  // What an opened system file is: a derived class opens it (access as in 3Dh; create
  // empties it) and answers 0 and its identifier, or a DOS error code.
  virtual uint16_t OpenSystemFile(std::string_view dos_path, bool create, uint8_t access,
                                  int& id) = 0;
  virtual void CloseSystemFile(int id) = 0;
  virtual uint16_t SeekSystemFileToEnd(int id) = 0;
  // The identifier behind system file index (standard devices: their number).
  int SystemFileId(int index) const;

 private:
  struct SystemFile {
    int id = -1;
    int references = 0;
  };
  uint32_t HandleTableAddress();
  uint16_t HandleCount();
  bool ValidHandle(uint16_t handle, uint8_t& entry);
  int FreeHandle();
  uint16_t OpenInto(std::string_view dos_path, bool create, uint8_t access, uint16_t& handle);
  void Release(uint8_t entry);
  // Joins the free blocks that follow mcb into it.
  void Coalesce(uint16_t mcb);
  bool ValidMcb(uint16_t mcb);

  std::vector<uint8_t> bytes_;
  std::vector<SystemFile> files_;
  uint16_t prefix_ = 0;
};

}  // namespace platform::host
