// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/memory_arena.h"

#include <algorithm>
#include <cstring>

namespace platform::host {

namespace {

// Keeps a DOS machine's memory in one byte array, with the chain of control blocks and the
// program's handle table stored in those bytes and read back at each use, so whatever the program
// writes there counts. Allocate and Resize merge and split blocks in the chain, while Free only
// clears an owner. A handle is resolved in two steps: its byte in the table is an index into
// files_, and the reference count there decides when the derived class closes the file.
// SetProgramPrefix, which LayOutProgram calls last, has to run before handles are used.
constexpr uint16_t kErrorTooManyFiles = 4;
constexpr uint16_t kErrorInvalidHandle = 6;
constexpr uint16_t kErrorChainDestroyed = 7;
constexpr uint16_t kErrorNoMemory = 8;
constexpr uint16_t kErrorInvalidBlock = 9;
constexpr uint16_t kDosOwner = 0x0008;

}  // namespace

// The standard files start with no references, so they count as closed until SetProgramPrefix. The
// word just below the list of lists holds the first control block's segment, where a chain walk
// begins. That one free block spans A000h - 200h - 1 = 9DFFh paragraphs, its own header taking the
// one subtracted.
MemoryArena::MemoryArena() : bytes_(kMegabyte, 0) {
  for (int i = 0; i < kStandardFiles; ++i) files_.push_back({i, 0});
  WriteWord(Linear(kListOfListsSegment, kListOfListsOffset - 2), kFirstMcb);
  WriteMcb(kFirstMcb, {kMcbLast, 0, uint16_t(kConventionalTop - kFirstMcb - 1)});
}

FarPointer MemoryArena::ListOfLists() {
  return {kListOfListsOffset, kListOfListsSegment};
}

bool MemoryArena::Read(uint32_t address, void* data, std::size_t bytes) {
  // The first test keeps the subtraction from wrapping, and comparing with what is left avoids a
  // sum that could overflow. Four bytes at FFFFEh are refused whole, since only two remain.
  if (address > kMegabyte || bytes > kMegabyte - address) return false;
  std::memcpy(data, bytes_.data() + address, bytes);
  return true;
}

bool MemoryArena::Write(uint32_t address, const void* data, std::size_t bytes) {
  if (address > kMegabyte || bytes > kMegabyte - address) return false;
  std::memcpy(bytes_.data() + address, data, bytes);
  return true;
}

bool MemoryArena::ValidMcb(uint16_t mcb) {
  const uint8_t signature = ReadByte(Linear(mcb, 0));
  if (signature != kMcbMiddle && signature != kMcbLast) return false;
  // The sum is made in 32 bits, so a size that runs past the megabyte is caught instead of
  // wrapping round to a low segment.
  return uint32_t(mcb) + 1 + ReadWord(Linear(mcb, 3)) <= kMegabyte / kParagraphBytes;
}

void MemoryArena::Coalesce(uint16_t mcb) {
  const uint32_t at = Linear(mcb, 0);
  while (ReadByte(at) == kMcbMiddle) {
    const uint16_t next = uint16_t(mcb + ReadWord(at + 3) + 1);
    if (!ValidMcb(next) || ReadWord(Linear(next, 1)) != 0) return;
    // The follower's signature comes along, so absorbing the last block makes this one the last.
    // The extra 1 is the follower's header: free blocks of 10h and 5 paragraphs become one of 16h.
    // The owner of mcb is never looked at, which lets Resize use this on an owned block.
    WriteByte(at, ReadByte(Linear(next, 0)));
    WriteWord(at + 3, uint16_t(ReadWord(at + 3) + ReadWord(Linear(next, 3)) + 1));
  }
}

// First fit: the first free block that is large enough is taken. On a shortage, result carries the
// largest free size instead of a segment, and a request for FFFFh is refused whatever is free, so
// it serves as a question for that size.
uint16_t MemoryArena::Allocate(uint16_t paragraphs, uint16_t& result) {
  uint16_t largest = 0;
  uint16_t error = kErrorNoMemory;
  WalkMcbChain(FirstMcb(), [&](uint16_t mcb, const Mcb&) {
    if (!ValidMcb(mcb)) {
      error = kErrorChainDestroyed;
      return false;
    }
    const uint32_t at = Linear(mcb, 0);
    if (ReadWord(at + 1) != 0) return true;
    Coalesce(mcb);  // the walk goes on after the merged block
    const uint16_t size = ReadWord(at + 3);
    if (size < paragraphs || paragraphs == 0xFFFF) {
      largest = std::max(largest, size);
      return true;
    }
    if (size > paragraphs) {
      // The remainder is written first because it inherits the signature, which the next line
      // overwrites. Asking 40h of a 100h block leaves a free block of BFh at mcb + 41h; a block
      // just one paragraph too large leaves a header with size 0.
      WriteMcb(uint16_t(mcb + paragraphs + 1), {ReadByte(at), 0, uint16_t(size - paragraphs - 1)});
      WriteByte(at, kMcbMiddle);
      WriteWord(at + 3, paragraphs);
    }
    WriteWord(at + 1, prefix_ != 0 ? prefix_ : kDosOwner);
    result = uint16_t(mcb + 1);
    error = 0;
    return false;
  });
  if (error == kErrorNoMemory) result = largest;
  if (error == kErrorChainDestroyed) result = 0;
  return error;
}

// Neighbours are not joined here; the next Allocate that walks past does it. Segment 0 is refused
// because the block before it would wrap to FFFFh.
uint16_t MemoryArena::Free(uint16_t segment) {
  const uint16_t mcb = uint16_t(segment - 1);
  if (segment == 0 || !ValidMcb(mcb)) return kErrorInvalidBlock;
  WriteWord(Linear(mcb, 1), 0);
  return 0;
}

uint16_t MemoryArena::Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  const uint16_t mcb = uint16_t(segment - 1);
  if (segment == 0 || !ValidMcb(mcb)) return kErrorInvalidBlock;
  const uint32_t at = Linear(mcb, 0);
  const uint16_t size = ReadWord(at + 3);
  if (paragraphs > size) {
    // Growing takes the free blocks above; measure first so that a refusal changes nothing.
    uint32_t reach = size;
    uint16_t next = uint16_t(mcb + size + 1);
    uint8_t signature = ReadByte(at);
    while (signature == kMcbMiddle && reach < paragraphs) {
      if (!ValidMcb(next) || ReadWord(Linear(next, 1)) != 0) break;
      // Kept in 32 bits, as the sum of several blocks and their headers need not fit a word.
      reach += ReadWord(Linear(next, 3)) + 1u;
      signature = ReadByte(Linear(next, 0));
      next = uint16_t(mcb + reach + 1);
    }
    if (reach < paragraphs) {
      largest = uint16_t(std::min<uint32_t>(reach, 0xFFFF));
      return kErrorNoMemory;
    }
    // This takes every free block above, perhaps more than was asked, and the split below gives
    // the rest back. Growing 10h to 18h with 20h free above gives 31h, cut to 18h with 18h left
    // free.
    Coalesce(mcb);
  }
  const uint16_t grown = ReadWord(at + 3);
  if (grown > paragraphs) {
    WriteMcb(uint16_t(mcb + paragraphs + 1), {ReadByte(at), 0, uint16_t(grown - paragraphs - 1)});
    WriteByte(at, kMcbMiddle);
    WriteWord(at + 3, paragraphs);
    // When a block shrinks, the piece cut off may border on a free block, so the two are joined.
    Coalesce(uint16_t(mcb + paragraphs + 1));
  }
  return 0;
}

void MemoryArena::SetProgramPrefix(uint16_t prefix, uint16_t environment) {
  prefix_ = prefix;
  const uint32_t at = Linear(prefix, 0);
  WriteWord(at + kPrefixEnvironment, environment);
  WriteWord(at + kPrefixHandleCount, kHandleTableEntries);
  WriteWord(at + kPrefixHandlePointer, kPrefixHandleTable);
  WriteWord(at + kPrefixHandlePointer + 2, prefix);
  // Handles 0-4 start on the system files of the same number, each counted once; the others start
  // closed.
  for (int i = 0; i < kHandleTableEntries; ++i) {
    WriteByte(at + kPrefixHandleTable + i, i < kStandardFiles ? uint8_t(i) : kHandleClosed);
  }
  for (int i = 0; i < kStandardFiles; ++i) files_[i].references = 1;
}

void MemoryArena::LayOutProgram(std::string_view environment_text, std::string_view program_path,
                                uint16_t own_paragraphs, uint16_t further_paragraphs) {
  constexpr uint16_t kDosBlock = 0xFF;
  constexpr uint16_t kShellBlock = 0xBF;
  constexpr uint16_t kShellEnvironment = 0x3F;
  // With these sizes in paragraphs, the shell's block lands at 300h, its environment at 3C0h and
  // the program's environment at 400h. Each sum adds 1 for the header.
  const uint16_t shell_mcb = kFirstMcb + kDosBlock + 1;
  const uint16_t shell_environment_mcb = shell_mcb + kShellBlock + 1;
  const uint16_t environment_mcb = shell_environment_mcb + kShellEnvironment + 1;

  // The environment: strings, an empty string, a word 1 and the program's path.
  std::string environment(environment_text.substr(0, 0x7FF0 - program_path.size()));
  // The length must be given, since the literal begins with a zero byte and would otherwise append
  // nothing. Only the caller's text is cut to the limit, never the path.
  environment.append("\0\1\0", 3);
  environment.append(program_path);
  environment.push_back('\0');
  const uint16_t environment_paragraphs =
      uint16_t((environment.size() + kParagraphBytes - 1) / kParagraphBytes);
  const uint16_t own_mcb = environment_mcb + environment_paragraphs + 1;
  const uint16_t prefix = own_mcb + 1;
  const uint16_t further_mcb = own_mcb + own_paragraphs + 1;
  const uint16_t free_mcb = further_mcb + further_paragraphs + 1;

  WriteMcb(kFirstMcb, {kMcbMiddle, kDosOwner, kDosBlock});
  WriteMcb(shell_mcb, {kMcbMiddle, uint16_t(shell_mcb + 1), kShellBlock});
  WriteMcb(shell_environment_mcb, {kMcbMiddle, uint16_t(shell_mcb + 1), kShellEnvironment});
  WriteMcb(environment_mcb, {kMcbMiddle, prefix, environment_paragraphs});
  Write(Linear(environment_mcb + 1, 0), environment.data(), environment.size());
  WriteMcb(own_mcb, {kMcbMiddle, prefix, own_paragraphs});
  WriteMcb(further_mcb, {kMcbMiddle, prefix, further_paragraphs});
  // The last block ends exactly at A000h, so the blocks before it must leave free_mcb below that
  // segment.
  WriteMcb(free_mcb, {kMcbLast, 0, uint16_t(kConventionalTop - free_mcb - 1)});

  // The prefix (INT 20h, top of memory, an empty command tail) and a loaded image: a
  // pattern that differs from paragraph to paragraph, so a block put back in the wrong
  // place shows.
  const uint32_t image = Linear(prefix, 0);
  WriteWord(image, 0x20CD);
  WriteWord(image + 2, kConventionalTop);
  WriteByte(image + 0x80, 0);
  WriteByte(image + 0x81, 0x0D);
  // The fixed seed makes each layout repeatable, and it runs on from the image into the further
  // block, so the two do not start alike.
  uint32_t seed = 0x2545F491u;
  auto fill = [&](uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a) {
      seed = seed * 1103515245u + 12345u;
      bytes_[a] = uint8_t(seed >> 16);
    }
  };
  fill(image + 0x100, Linear(prefix + own_paragraphs, 0));
  fill(Linear(further_mcb + 1, 0), Linear(further_mcb + 1 + further_paragraphs, 0));
  SetProgramPrefix(prefix, environment_mcb + 1);
}

// Follows the far pointer in the prefix at each call, so a program that has moved its handle table
// elsewhere is still served.
uint32_t MemoryArena::HandleTableAddress() {
  const uint32_t at = Linear(prefix_, kPrefixHandlePointer);
  return Linear(ReadWord(at + 2), ReadWord(at));
}

uint16_t MemoryArena::HandleCount() {
  return ReadWord(Linear(prefix_, kPrefixHandleCount));
}

bool MemoryArena::ValidHandle(uint16_t handle, uint8_t& entry) {
  if (prefix_ == 0 || handle >= HandleCount()) return false;
  entry = ReadByte(HandleTableAddress() + handle);
  return entry < files_.size() && files_[entry].references > 0;
}

int MemoryArena::FreeHandle() {
  for (uint16_t h = 0; h < HandleCount(); ++h) {
    if (ReadByte(HandleTableAddress() + h) == kHandleClosed) return h;
  }
  return -1;
}

// At zero references an opened file is closed and its slot stays in files_ for OpenInto to reuse,
// which keeps the other indexes valid. Standard files are only counted, never closed.
void MemoryArena::Release(uint8_t entry) {
  if (entry >= files_.size() || files_[entry].references == 0) return;
  if (--files_[entry].references == 0 && entry >= kStandardFiles) {
    CloseSystemFile(files_[entry].id);
    files_[entry].id = -1;
  }
}

int MemoryArena::SystemFileId(int index) const {
  return index >= 0 && std::size_t(index) < files_.size() ? files_[index].id : -1;
}

int MemoryArena::SystemFileOf(uint16_t handle) {
  uint8_t entry = 0;
  return ValidHandle(handle, entry) ? entry : -1;
}

uint16_t MemoryArena::Duplicate(uint16_t handle, uint16_t& new_handle) {
  uint8_t entry = 0;
  if (!ValidHandle(handle, entry)) return kErrorInvalidHandle;
  const int free_handle = FreeHandle();
  if (free_handle < 0) return kErrorTooManyFiles;
  WriteByte(HandleTableAddress() + free_handle, entry);
  // Both handles now name one entry, so the file stays open until each of them is closed.
  ++files_[entry].references;
  new_handle = uint16_t(free_handle);
  return 0;
}

uint16_t MemoryArena::ForceDuplicate(uint16_t handle, uint16_t target) {
  uint8_t entry = 0;
  if (!ValidHandle(handle, entry) || target >= HandleCount()) return kErrorInvalidHandle;
  if (handle == target) return 0;
  const uint8_t old = ReadByte(HandleTableAddress() + target);
  // Counted up before the old entry is released, so an entry that both handles share cannot drop
  // to zero in between. Release ignores an old value that names no open entry.
  ++files_[entry].references;
  Release(old);
  WriteByte(HandleTableAddress() + target, entry);
  return 0;
}

uint16_t MemoryArena::OpenInto(std::string_view dos_path, bool create, uint8_t access,
                               uint16_t& handle) {
  // A free handle is sought before the file is touched, so a full table neither creates nor
  // empties anything.
  const int free_handle = FreeHandle();
  if (free_handle < 0) return kErrorTooManyFiles;
  int id = -1;
  if (const uint16_t error = OpenSystemFile(dos_path, create, access, id)) return error;
  std::size_t entry = kStandardFiles;
  while (entry < files_.size() && files_[entry].references > 0) ++entry;
  if (entry == files_.size()) files_.push_back({});
  files_[entry] = {id, 1};
  WriteByte(HandleTableAddress() + free_handle, uint8_t(entry));
  handle = uint16_t(free_handle);
  return 0;
}

uint16_t MemoryArena::OpenHandle(std::string_view dos_path, uint8_t access, uint16_t& handle) {
  return OpenInto(dos_path, false, access, handle);
}

uint16_t MemoryArena::CreateHandle(std::string_view dos_path, uint16_t& handle) {
  return OpenInto(dos_path, true, 2, handle);
}

uint16_t MemoryArena::SeekHandleToEnd(uint16_t handle) {
  uint8_t entry = 0;
  if (!ValidHandle(handle, entry)) return kErrorInvalidHandle;
  // Standard devices report success without a seek.
  if (entry < kStandardFiles) return 0;
  return SeekSystemFileToEnd(files_[entry].id);
}

uint16_t MemoryArena::CloseHandle(uint16_t handle) {
  uint8_t entry = 0;
  if (!ValidHandle(handle, entry)) return kErrorInvalidHandle;
  WriteByte(HandleTableAddress() + handle, kHandleClosed);
  Release(entry);
  return 0;
}

}  // namespace platform::host
