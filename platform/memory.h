// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conventional memory with its MCB chain, the interrupt vector table, the handle table, the
// EMS and XMS drivers and DOS execute.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kParagraphBytes = 16;
// A memory control block: signature 'M' or 'Z', owner (0 free), size in paragraphs.
inline constexpr uint8_t kMcbMiddle = 'M';
inline constexpr uint8_t kMcbLast = 'Z';
struct Mcb {
  uint8_t signature = 0;
  uint16_t owner = 0;
  uint16_t size = 0;
  bool Valid() const { return signature == kMcbMiddle || signature == kMcbLast; }
};
// Offsets in a program prefix.
inline constexpr uint16_t kPrefixHandleTable = 0x18;    // 20 bytes, FFh = closed
inline constexpr uint16_t kPrefixEnvironment = 0x2C;    // environment segment
inline constexpr uint16_t kPrefixHandleCount = 0x32;    // size of the handle table
inline constexpr uint16_t kPrefixHandlePointer = 0x34;  // offset, segment of the table
inline constexpr uint8_t kHandleClosed = 0xFF;
inline constexpr int kHandleTableEntries = 20;

struct FarPointer {
  uint16_t offset = 0;
  uint16_t segment = 0;
};

inline constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return uint32_t(segment) * kParagraphBytes + offset;
}

// The first megabyte as DOS sees it: interrupt vectors, DOS's own data, the MCB chain of
// conventional memory, and upper memory where an EMS page frame may lie. Memory and handle
// services answer DOS error codes (0 success).
class DosMemory {
 public:
  virtual ~DosMemory() = default;
  // DOS function 48h: allocates paragraphs; on success returns 0 and the segment in
  // result, otherwise a DOS error code (8: not enough memory) and the largest free block
  // in paragraphs in result. 48h with FFFFh always fails and so reports the largest block.
  [[nodiscard]] virtual uint16_t Allocate(uint16_t paragraphs, uint16_t& result) = 0;
  // DOS function 49h: frees the block whose data begins at segment (7 chain destroyed,
  // 9 not a block).
  [[nodiscard]] virtual uint16_t Free(uint16_t segment) = 0;
  // DOS function 4Ah: resizes the block at segment; 8 with the largest possible size in
  // largest when it cannot grow that far.
  [[nodiscard]] virtual uint16_t Resize(uint16_t segment, uint16_t paragraphs,
                                        uint16_t& largest) = 0;
  // DOS function 52h: address of the list of lists; the word before it is the first MCB.
  virtual FarPointer ListOfLists() = 0;
  // DOS function 62h: the running program's prefix segment.
  [[nodiscard]] virtual uint16_t ProgramPrefix() = 0;

  // Direct access to memory (the interrupt vector table is its first 1024 bytes). False
  // when the range lies outside the first megabyte: a caller that follows an address read
  // from memory (a vector, a table pointer) checks it; addresses within the program's own
  // blocks always lie inside, as a plain memory access would.
  virtual bool Read(uint32_t address, void* data, std::size_t bytes) = 0;
  virtual bool Write(uint32_t address, const void* data, std::size_t bytes) = 0;

  // The handle table of the running program (its address and size are read from the
  // prefix, so a program that moves or shrinks it is honoured). Handles 0-4 start as the
  // standard devices; a child inherits the handles open in the table when it starts.
  // DOS function 45h: a new handle for the same open file (4 no free handle, 6 invalid).
  [[nodiscard]] virtual uint16_t Duplicate(uint16_t handle, uint16_t& new_handle) = 0;
  // DOS function 46h: target (closed first when open) becomes the same open file as handle.
  [[nodiscard]] virtual uint16_t ForceDuplicate(uint16_t handle, uint16_t target) = 0;
  // DOS functions 3Dh (access 0 read, 2 read/write), 3Ch (create, emptied), 4202h (to the
  // end) and 3Eh, for files whose handles must reach a child: the door's other files
  // belong to the file services and are never inherited.
  [[nodiscard]] virtual uint16_t OpenHandle(std::string_view dos_path, uint8_t access,
                                            uint16_t& handle) = 0;
  [[nodiscard]] virtual uint16_t CreateHandle(std::string_view dos_path, uint16_t& handle) = 0;
  [[nodiscard]] virtual uint16_t SeekHandleToEnd(uint16_t handle) = 0;
  [[nodiscard]] virtual uint16_t CloseHandle(uint16_t handle) = 0;

  // IOCTL 440Ah, asked of a file by its DOS path: true when it lies on a network drive.
  [[nodiscard]] virtual bool IsRemote(std::string_view dos_path) = 0;

  // DOS function 2901h: parses a file name from text into the FCB at address (drive byte,
  // 8 + 3 blank-padded upper-case name, "*" filled with "?"), leading separators skipped;
  // answers how much of text it took.
  std::size_t ParseFileName(std::string_view text, uint32_t fcb);

  // The control block at segment at (the block's data begins at at + 1).
  Mcb ReadMcb(uint16_t at);
  void WriteMcb(uint16_t at, const Mcb& mcb);
  // The first control block of the chain: the word before the list of lists.
  uint16_t FirstMcb();
  // Walks the chain from the control block at at: visit(at, mcb) for each block in order
  // until it answers false. The walk ends after the last block ('Z') and after a block that
  // is no control block (visited too, so the caller sees where the chain broke). The next
  // block is found from the block as it is after the visit, so a visitor may merge or split
  // it. Answers the segment of the block the walk ended at.
  template <typename Visit>
  uint16_t WalkMcbChain(uint16_t at, Visit visit) {
    for (;;) {
      if (!visit(at, ReadMcb(at))) return at;
      const Mcb now = ReadMcb(at);
      if (!now.Valid() || now.signature == kMcbLast) return at;
      at = uint16_t(at + now.size + 1);
    }
  }

  uint8_t ReadByte(uint32_t address);
  uint16_t ReadWord(uint32_t address);
  void WriteByte(uint32_t address, uint8_t value);
  void WriteWord(uint32_t address, uint16_t value);
  FarPointer ReadVector(uint8_t vector);
  void WriteVector(uint8_t vector, FarPointer target);
};

// The EMS driver (interrupt 67h), present when the vector of 67h points into a segment whose
// device name (bytes 10-17) is "EMMXXXX0". Every function answers the driver's status byte:
// 0 success, 80h-A4h its errors.
class ExpandedMemory {
 public:
  static constexpr uint32_t kPageBytes = 16384;
  virtual ~ExpandedMemory() = default;
  [[nodiscard]] virtual uint8_t Status() = 0;                                         // 40h
  [[nodiscard]] virtual uint8_t PageFrame(uint16_t& segment) = 0;                     // 41h
  [[nodiscard]] virtual uint8_t AllocatePages(uint16_t pages, uint16_t& handle) = 0;  // 43h
  // 44h: maps a logical page of the handle into a physical page; logical FFFFh unmaps.
  [[nodiscard]] virtual uint8_t MapPage(uint8_t physical, uint16_t logical, uint16_t handle) = 0;
  [[nodiscard]] virtual uint8_t ReleasePages(uint16_t handle) = 0;  // 45h
  [[nodiscard]] virtual uint8_t Version(uint8_t& bcd_version) = 0;  // 46h, 40h = 4.0
};

// The XMS driver: interrupt 2Fh function 4300h answers 80h when installed, 4310h gives its
// entry; the entry's functions answer true or false with the driver's error code.
class ExtendedMemory {
 public:
  // Function 0Bh's move structure: handle 0 means a real-mode address (offset, segment)
  // packed into the 32-bit offset.
  struct Move {
    uint32_t length = 0;
    uint16_t source_handle = 0;
    uint32_t source_offset = 0;
    uint16_t dest_handle = 0;
    uint32_t dest_offset = 0;
  };
  virtual ~ExtendedMemory() = default;
  [[nodiscard]] virtual uint8_t InstallCheck() = 0;  // 2Fh AX=4300h: AL
  virtual FarPointer Entry() = 0;                    // 2Fh AX=4310h: ES:BX
  [[nodiscard]] virtual bool AllocateBlock(uint16_t kilobytes, uint16_t& handle,
                                           uint8_t& error) = 0;                // 09h
  [[nodiscard]] virtual bool FreeBlock(uint16_t handle, uint8_t& error) = 0;   // 0Ah
  [[nodiscard]] virtual bool MoveBlock(const Move& move, uint8_t& error) = 0;  // 0Bh
};

inline constexpr uint32_t XmsRealAddress(uint16_t segment, uint16_t offset) {
  return (uint32_t(segment) << 16) | offset;
}

// DOS execute (function 4B00h) of the running program's child, and the child's return code
// (function 4Dh). The child gets the handles of the running program's handle table, the
// environment and a copy of the command tail; the call returns when the child has ended.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // program: the DOS path, exactly as given; tail: the command tail's text (without its
  // length byte and CR). Answers 0 or a DOS error code (2, 3, 5, 8, ...).
  [[nodiscard]] virtual uint16_t Execute(std::string_view program, std::string_view tail) = 0;
  // Low byte the exit code, high byte how the child ended (0 normal, 1 Ctrl-C, 2 critical
  // error, 3 stayed resident).
  [[nodiscard]] virtual uint16_t ReturnCode() = 0;
  // The last line the last child wrote on its error output (its own reason for failing);
  // empty when it wrote none. That output is kept from the caller's line.
  virtual std::string ErrorText() { return {}; }
};

}  // namespace platform
