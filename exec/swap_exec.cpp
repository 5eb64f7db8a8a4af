// SPDX-License-Identifier: GPL-3.0-or-later
// Swap execution: the door's memory goes to XMS, EMS or a disk file while the child runs.
#include "exec/swap_exec.h"

#include <cstring>
#include <string>
#include <vector>

#include "exec/program_search.h"
#include "exec/swap_media.h"
#include "platform/exit_codes.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace exec {

ExecStatusRoutine ExecStatusHook = nullptr;
int8_t SwapMedium = 0;
uint16_t SwapHandle = 0;
BoundedString<80> SwapFileName;

namespace {

using platform::Linear;

constexpr uint16_t kLayoutFailed = kSwapNotPrepared + 2;
constexpr int kStandardHandles = 3;
constexpr int kInheritedHandles = 5;

platform::DosMemory& Memory() {
  return *platform::TheMachine().memory;
}
platform::Files& Files() {
  return *platform::TheMachine().files;
}

// The door's execution state; copied into the prefix before the child starts.
ExecutionState State;
// The redirection names of the current execution.
std::string RedirectNames[kStandardHandles];

Mcb ReadMcb(uint16_t at) {
  return Memory().ReadMcb(at);
}

uint16_t Prefix() {
  return Memory().ProgramPrefix();
}

// A further block: owned by the door, neither its own block nor the kept one.
bool IsFurtherBlock(uint16_t at, const Mcb& mcb) {
  return mcb.owner == Prefix() && at != State.OwnBlock && at != State.KeptBlock;
}

// The resident stub's code must come from above the part that stays, or copying it down
// would overwrite it: the door's image must reach past the stub's place in it.
static_assert(kStubImageOffset / 16 > ResidentParagraphs);
bool LayoutFits() {
  return ReadMcb(State.OwnBlock).size * 16u >= kStubImageOffset + kStubBytes + kSwapInBytes;
}

bool EmsDevicePresent() {
  const platform::FarPointer vector = Memory().ReadVector(0x67);
  char name[8];
  if (!Memory().Read(Linear(vector.segment, 10), name, 8)) return false;
  return std::memcmp(name, "EMMXXXX0", 8) == 0;
}

bool AllocateEms(uint32_t image) {
  platform::ExpandedMemory* ems = platform::TheMachine().ems;
  if (!ems || !EmsDevicePresent() || ems->Status() != 0) return false;
  uint8_t version = 0;
  if (ems->Version(version) != 0 || version < 0x30) return false;
  if (ems->PageFrame(State.EmsFrame) != 0) return false;
  return ems->AllocatePages(uint16_t((image + 0x3FF) / 0x400), State.Handle) == 0;
}

bool AllocateXms(uint32_t image) {
  platform::ExtendedMemory* xms = platform::TheMachine().xms;
  if (!xms || xms->InstallCheck() != 0x80) return false;
  State.XmsEntry = xms->Entry();
  uint8_t error = 0;
  return xms->AllocateBlock(uint16_t((image + 0x3F) / 0x40), State.Handle, error);
}

bool AllocateDisk(uint16_t options, std::string_view swap_file_name, uint32_t image) {
  const uint8_t attributes = (options & SwapHiddenFile) ? platform::kAttrHidden : 0;
  std::string name(swap_file_name);
  if (options & SwapUniqueName) {
    const auto unique = Files().CreateUnique(name, attributes);
    if (!unique.Ok()) return false;
    State.Handle = unique.Value().handle;
    name = unique.Value().path;
  } else if (Files().Create(name, attributes, State.Handle) != 0) {
    return false;
  }
  State.FileName = name;
  const bool remote = (options & SwapNoExtendRemote) && Memory().IsRemote(name);
  if (!(options & SwapNoExtend) && !remote) {
    uint32_t position = 0;
    uint32_t done = 0;
    const uint8_t byte = 0;
    if (Files().Seek(State.Handle, int32_t(image * 16 - 1), platform::kSeekFromStart, position) !=
            0 ||
        Files().Write(State.Handle, &byte, 1, done) != 0 || done != 1 ||
        Files().Seek(State.Handle, 0, platform::kSeekFromStart, position) != 0) {
      // The disk is given up; a name that stays is a stale file the next unique name avoids.
      (void)Files().Close(State.Handle);
      (void)Files().Delete(State.FileName);
      return false;
    }
  }
  return true;
}

// The next "$$AAAAAA.AAA" name: the position persists from name to name.
void NextSequentialName(std::string& name, std::size_t& position) {
  if (name[position] >= 'Z') {
    --position;
    if (name[position] == '.') --position;
  }
  ++name[position];
}

// Connects one standard handle to a file; the copy of the old handle goes to saved.
uint16_t RedirectHandle(const std::string& name, uint16_t handle, uint16_t& saved) {
  saved = 0xFFFF;
  if (name.empty()) return 0;
  platform::DosMemory& memory = Memory();
  uint16_t file = 0;
  uint16_t error = 0;
  if (handle == 0) {
    error = memory.OpenHandle(name, platform::kAccessRead, file);
  } else if (name[0] == '>') {
    error = memory.OpenHandle(name.substr(1), platform::kAccessReadWrite, file);
    if (error == 0) {
      error = memory.SeekHandleToEnd(file);
      if (error != 0) (void)memory.CloseHandle(file);  // the seek's error is the answer
    } else {
      error = memory.CreateHandle(name.substr(1), file);
    }
  } else {
    error = memory.CreateHandle(name, file);
  }
  if (error != 0) return error;
  uint16_t copy = 0;
  error = memory.Duplicate(handle, copy);
  if (error == 0) {
    error = memory.ForceDuplicate(file, handle);
    if (error != 0) (void)memory.CloseHandle(copy);  // the redirection's error is the answer
  }
  (void)memory.CloseHandle(file);  // the redirected handle holds the file from here on
  if (error == 0) saved = copy;
  return error;
}

// Puts the standard handles back from the copies the redirection kept.
void RestoreStandardHandles(uint32_t saved_at) {
  for (uint16_t h = 0; h < kStandardHandles; ++h) {
    const uint16_t copy = Memory().ReadWord(saved_at + h * 2);
    if (copy == 0xFFFF) continue;
    // Both handles were valid when the redirection made the copy; there is no one to tell.
    (void)Memory().ForceDuplicate(copy, h);
    (void)Memory().CloseHandle(copy);
  }
}

struct HandleTableCopy {
  uint8_t entries[platform::kHandleTableEntries];
  uint16_t count;
  platform::FarPointer address;
};

HandleTableCopy SaveHandleTable(uint16_t prefix) {
  platform::DosMemory& memory = Memory();
  HandleTableCopy copy;
  copy.count = memory.ReadWord(Linear(prefix, platform::kPrefixHandleCount));
  copy.address = {memory.ReadWord(Linear(prefix, platform::kPrefixHandlePointer)),
                  memory.ReadWord(Linear(prefix, platform::kPrefixHandlePointer + 2))};
  // A table pointer that leads out of memory reaches no open file.
  if (!memory.Read(Linear(copy.address.segment, copy.address.offset), copy.entries,
                   sizeof copy.entries)) {
    std::memset(copy.entries, platform::kHandleClosed, sizeof copy.entries);
  }
  const uint32_t at = Linear(prefix, kPrefixSavedTable);
  memory.Write(at, copy.entries, sizeof copy.entries);
  memory.WriteWord(Linear(prefix, kPrefixSavedTableInfo), copy.count);
  memory.WriteWord(Linear(prefix, kPrefixSavedTableInfo + 2), copy.address.offset);
  memory.WriteWord(Linear(prefix, kPrefixSavedTableInfo + 4), copy.address.segment);
  return copy;
}

void RestoreHandleTable(uint16_t prefix, const HandleTableCopy& copy) {
  platform::DosMemory& memory = Memory();
  memory.WriteWord(Linear(prefix, platform::kPrefixHandleCount), copy.count);
  memory.WriteWord(Linear(prefix, platform::kPrefixHandlePointer), copy.address.offset);
  memory.WriteWord(Linear(prefix, platform::kPrefixHandlePointer + 2), copy.address.segment);
  memory.Write(Linear(copy.address.segment, copy.address.offset), copy.entries,
               sizeof copy.entries);
}

uint32_t HandleTable(uint16_t prefix) {
  return Linear(Memory().ReadWord(Linear(prefix, platform::kPrefixHandlePointer + 2)),
                Memory().ReadWord(Linear(prefix, platform::kPrefixHandlePointer)));
}

// The execute sequence of the resident stub (step 10): gives the door's memory to the child,
// runs it and takes the memory back. Returns the DOS error of the execute (0: it ran).
uint16_t RunStub(uint16_t prefix) {
  platform::Machine& machine = platform::TheMachine();
  platform::DosMemory& memory = *machine.memory;
  const ExecutionState state = ExecutionState::Load(memory, Linear(prefix, kPrefixState));
  const BlockDescriptor own = LoadDescriptor(memory, Linear(prefix, kPrefixDescriptor));
  uint16_t largest = 0;
  // Shrinking its own block fails only on a broken chain, which the walk below stops at.
  (void)memory.Resize(prefix, ResidentParagraphs, largest);
  memory.WalkMcbChain(state.FirstBlock, [&](uint16_t at, const Mcb& mcb) {
    if (!mcb.Valid()) return false;
    if (mcb.owner == prefix && at != state.OwnBlock && at != state.KeptBlock) {
      if (at == state.EnvironmentBlock) {
        memory.WriteWord(Linear(prefix, platform::kPrefixEnvironment), 0);
      }
      (void)memory.Free(uint16_t(at + 1));  // one that stays leaves the child less room
    }
    return true;
  });

  char path[82] = {};
  memory.Read(Linear(prefix, kPrefixProgramPath), path, 81);
  const uint8_t tail_length = memory.ReadByte(Linear(prefix, kPrefixCommandTail));
  std::string tail(tail_length, '\0');
  memory.Read(Linear(prefix, kPrefixCommandTail + 1), tail.data(), tail_length);
  const uint16_t error = machine.runner->Execute(path, tail);
  memory.WriteWord(Linear(prefix, kPrefixExecResult), error);
  memory.WriteWord(Linear(prefix, kPrefixExecResult + 2), error != 0 ? 1 : 0);

  uint8_t inherited[6];
  memory.Read(Linear(prefix, kPrefixSavedHandles), inherited, 6);
  memory.Write(HandleTable(prefix) + kInheritedHandles, inherited, 6);
  RestoreStandardHandles(Linear(prefix, kPrefixSavedStandard));

  // A child that stayed resident right above the door leaves no room to grow back into.
  if (memory.Resize(prefix, own.Paragraphs, largest) != 0)
    machine.system->Exit(platform::kExitSwapInFailed);
  SwapIn(prefix);
  return error;
}

// The prefix bytes the swap writes for its own ends, kept to be put back whatever happens.
class SavedPrefix {
 public:
  explicit SavedPrefix(uint16_t prefix) : prefix_(prefix), bytes_(kSavedPrefixBytes) {
    Memory().Read(Linear(prefix_, kSavedPrefixStart), bytes_.data(), bytes_.size());
  }
  void Restore() const {
    Memory().Write(Linear(prefix_, kSavedPrefixStart), bytes_.data(), bytes_.size());
  }

 private:
  uint16_t prefix_;
  std::vector<uint8_t> bytes_;
};

// The image: the own block, then each further block with its descriptor before it.
uint16_t WriteSwapImage(const BlockDescriptor& own) {
  SwapImageWriter writer(State);
  BlockDescriptor current = own;
  uint16_t search = State.FirstBlock;
  for (;;) {
    BlockDescriptor next;
    if (current.Following > 0) {
      // The block found may be the last of the chain; only walking on needs an "M".
      bool found = false;
      const uint16_t at = Memory().WalkMcbChain(search, [&](uint16_t block, const Mcb& mcb) {
        found = mcb.Valid() && IsFurtherBlock(block, mcb);
        return !found;
      });
      if (!found) {
        ReleaseSwapMedium(State, State.Medium == kSwapMediumDisk);
        return kSwapChainBroken;
      }
      const Mcb mcb = ReadMcb(at);
      search = uint16_t(at + mcb.size + 1);
      next = {at, mcb.size, 0, uint16_t(mcb.size + 1), uint16_t(current.Following - 1), {}};
    }
    if (const uint16_t error = writer.SaveBlock(current, current.Following > 0 ? &next : nullptr))
      return error;
    if (current.Following == 0) break;
    current = next;
  }
  return writer.Finish();
}

// The resident part: stub code from the image, the own descriptor and the state.
void PlaceResidentPart(uint16_t prefix, const BlockDescriptor& own) {
  platform::DosMemory& memory = Memory();
  std::vector<uint8_t> stub(kStubBytes + kSwapInBytes);
  memory.Read(Linear(prefix, kStubImageOffset), stub.data(), stub.size());
  memory.Write(Linear(prefix, kPrefixStub), stub.data(), kStubBytes);
  memory.Write(Linear(prefix, kPrefixSwapIn), stub.data() + kStubBytes, kSwapInBytes);
  StoreDescriptor(memory, Linear(prefix, kPrefixDescriptor), own);
  State.Store(memory, Linear(prefix, kPrefixState));
  memory.WriteWord(Linear(prefix, kPrefixReclaimAddress), kPrefixStub);
}

// Handles: the child inherits 0-4 only. Gives the door's table as it was, to put back.
HandleTableCopy HandlesForTheChild(uint16_t prefix) {
  platform::DosMemory& memory = Memory();
  const HandleTableCopy table = SaveHandleTable(prefix);
  memory.WriteWord(Linear(prefix, platform::kPrefixHandleCount), platform::kHandleTableEntries);
  const platform::DosVersionNumber version = platform::TheMachine().system->DosVersion();
  const bool moved =
      table.address.segment != prefix || table.address.offset != platform::kPrefixHandleTable;
  if ((version.major > 3 || (version.major == 3 && version.minor >= 33)) && moved) {
    memory.WriteWord(Linear(prefix, platform::kPrefixHandlePointer), platform::kPrefixHandleTable);
    memory.WriteWord(Linear(prefix, platform::kPrefixHandlePointer + 2), prefix);
    memory.Write(Linear(prefix, platform::kPrefixHandleTable), table.entries, kInheritedHandles);
  }
  const uint32_t handles = HandleTable(prefix);
  for (int h = kInheritedHandles; h < platform::kHandleTableEntries; ++h) {
    memory.WriteByte(handles + h, platform::kHandleClosed);
  }
  return table;
}

// Every slot reads "not redirected" first, so a failure puts back only the handles done.
uint16_t RedirectStandardHandles(uint16_t prefix) {
  platform::DosMemory& memory = Memory();
  const uint32_t standard_at = Linear(prefix, kPrefixSavedStandard);
  for (uint16_t h = 0; h < kStandardHandles; ++h) memory.WriteWord(standard_at + h * 2, 0xFFFF);
  for (uint16_t h = 0; h < kStandardHandles; ++h) {
    uint16_t copy = 0xFFFF;
    const uint16_t error = RedirectHandle(RedirectNames[h], h, copy);
    memory.WriteWord(standard_at + h * 2, copy);
    if (error != 0) {
      RestoreStandardHandles(standard_at);
      return uint16_t(kSwapRedirectionFailed + error);
    }
  }
  return 0;
}

// DOS execute: handles 5-10 once more out of the child's sight, an empty tail at 80h,
// the parameter block, the two FCBs, the command tail and the program path.
void WriteExecuteRequest(uint16_t prefix, std::string_view program, std::string_view arguments) {
  platform::DosMemory& memory = Memory();
  const uint32_t handles = HandleTable(prefix);
  uint8_t inherited[6];
  memory.Read(handles + kInheritedHandles, inherited, 6);
  memory.Write(Linear(prefix, kPrefixSavedHandles), inherited, 6);
  const uint8_t closed[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  memory.Write(handles + kInheritedHandles, closed, 6);
  memory.WriteByte(Linear(prefix, kPrefixEmptyTail), 0x00);
  memory.WriteByte(Linear(prefix, kPrefixEmptyTail + 1), 0x0D);
  const uint32_t block = Linear(prefix, kPrefixExecBlock);
  memory.WriteWord(block, 0);
  memory.WriteWord(block + 2, kPrefixCommandTail);
  memory.WriteWord(block + 4, prefix);
  memory.WriteWord(block + 6, kPrefixFcb1);
  memory.WriteWord(block + 8, prefix);
  memory.WriteWord(block + 10, kPrefixFcb2);
  memory.WriteWord(block + 12, prefix);
  const std::size_t first = memory.ParseFileName(arguments, Linear(prefix, kPrefixFcb1));
  memory.ParseFileName(arguments.substr(first), Linear(prefix, kPrefixFcb2));
  const std::string tail(arguments.substr(0, 255));
  memory.WriteByte(Linear(prefix, kPrefixCommandTail), uint8_t(tail.size()));
  memory.Write(Linear(prefix, kPrefixCommandTail + 1), tail.data(), tail.size());
  memory.WriteByte(Linear(prefix, kPrefixCommandTail + 1 + uint16_t(tail.size())), 0x0D);
  char path[82] = {};
  program.substr(0, 81).copy(path, 81);
  memory.Write(Linear(prefix, kPrefixProgramPath), path, 82);
}

// Interrupt 0 points at the resident IRET while the door is out. Gives the vector it had.
platform::FarPointer DivertVector0(uint16_t prefix) {
  platform::DosMemory& memory = Memory();
  const platform::FarPointer vector0 = memory.ReadVector(0);
  memory.WriteWord(Linear(prefix, kPrefixVector0), vector0.offset);
  memory.WriteWord(Linear(prefix, kPrefixVector0 + 2), vector0.segment);
  memory.WriteVector(0, {kPrefixIret, prefix});
  memory.WriteWord(Linear(prefix, kPrefixStubStack), kPrefixStackTop);
  return vector0;
}

// Step B: the swapped execution of one call, after the medium has been allocated.
uint16_t SwappedExecution(std::string_view program, std::string_view arguments) {
  const uint16_t prefix = Prefix();
  if (!LayoutFits()) {
    ReleaseSwapMedium(State, State.Medium == kSwapMediumDisk);
    return kLayoutFailed;
  }
  // Writing the image uses the prefix for the descriptors; a failure puts it back.
  const SavedPrefix saved(prefix);
  const BlockDescriptor own{
      State.OwnBlock,    ReadMcb(State.OwnBlock).size,
      kOwnDataOffset,    uint16_t(ReadMcb(State.OwnBlock).size - ResidentParagraphs),
      State.ExtraBlocks, {}};
  if (const uint16_t error = WriteSwapImage(own)) {
    saved.Restore();
    return error;
  }
  PlaceResidentPart(prefix, own);
  const HandleTableCopy table = HandlesForTheChild(prefix);
  if (const uint16_t error = RedirectStandardHandles(prefix)) {
    RestoreHandleTable(prefix, table);
    saved.Restore();
    ReleaseSwapMedium(State, false);
    return error;
  }
  WriteExecuteRequest(prefix, program, arguments);
  const platform::FarPointer vector0 = DivertVector0(prefix);

  const uint16_t error = RunStub(prefix);

  RestoreHandleTable(prefix, table);
  Memory().WriteVector(0, vector0);
  saved.Restore();
  if (error != 0) return uint16_t(kSwapDosRefused + error);
  return platform::TheMachine().runner->ReturnCode();
}

}  // namespace

int PrepareSwap(uint16_t options, std::string_view swap_file_name) {
  platform::DosMemory& memory = Memory();
  const uint16_t prefix = Prefix();
  State = ExecutionState{};
  State.OwnBlock = uint16_t(prefix - 1);
  State.EnvironmentBlock =
      uint16_t(memory.ReadWord(Linear(prefix, platform::kPrefixEnvironment)) - 1);
  State.KeptBlock = (options & SwapKeepEnv) ? State.EnvironmentBlock : 0;
  if (!LayoutFits()) {
    SwapMedium = -2;
    return -2;
  }

  uint16_t first = memory.FirstMcb();
  if (ReadMcb(first).signature != platform::kMcbMiddle) first = State.OwnBlock;
  uint32_t image = 0;
  bool first_found = false;
  memory.WalkMcbChain(first, [&](uint16_t at, const Mcb& mcb) {
    if (!mcb.Valid()) return false;
    const bool own = at == State.OwnBlock;
    if (own || IsFurtherBlock(at, mcb)) {
      if (!first_found) State.FirstBlock = at;
      first_found = true;
      if (own) {
        image += mcb.size - ResidentParagraphs;
      } else {
        image += mcb.size + 2u;
        ++State.ExtraBlocks;
      }
    }
    return true;
  });

  const bool xms_first = options & SwapXmsFirst;
  int8_t medium = -1;
  for (int attempt = 0; attempt < 2 && medium < 0; ++attempt) {
    const bool try_xms = (attempt == 0) == xms_first;
    if (try_xms && (options & SwapUseXms) && AllocateXms(image)) medium = kSwapMediumXms;
    if (!try_xms && (options & SwapUseEms) && AllocateEms(image)) medium = kSwapMediumEms;
  }
  if (medium < 0 && (options & SwapUseDisk) && AllocateDisk(options, swap_file_name, image)) {
    medium = kSwapMediumDisk;
  }
  State.Medium = medium;
  SwapMedium = medium;
  SwapHandle = State.Handle;
  SwapFileName = State.FileName;
  return medium;
}

uint16_t SwapExec(std::string_view program_name, std::string_view argument_text, uint16_t options) {
  FindCommandProcessor();
  std::string program(program_name);
  std::string arguments(argument_text);
  const int kind = FindProgram(program);
  if (kind <= 0) return uint16_t(kSwapProgramSearch + (-kind));
  if (!RewriteCommand(kind, program, arguments)) return kSwapNoCommandProcessor;
  for (std::string& name : RedirectNames) name.clear();
  const std::size_t redirection = arguments.find_first_of("<>");
  if (redirection != std::string::npos &&
      !ParseRedirections(arguments, redirection, RedirectNames[0], RedirectNames[1],
                         RedirectNames[2])) {
    return kSwapRedirectionFailed;
  }

  std::string swap_file;
  if (options & SwapUseDisk) {
    if (!FindSwapDirectory(swap_file)) {
      options &= ~SwapUseDisk;
    } else if (platform::TheMachine().system->DosVersion().major >= 3) {
      options |= SwapUniqueName;
    } else {
      swap_file += "$$AAAAAA.AAA";
      std::size_t position = swap_file.size() - 1;
      while (IsPlainFile(swap_file)) NextSequentialName(swap_file, position);
    }
  }
  options |= SwapKeepEnv;
  const int prepared = PrepareSwap(options, swap_file);
  if (prepared < 0) return uint16_t(kSwapNotPrepared + (-prepared));
  if (ExecStatusHook) {
    if (const int answer = ExecStatusHook(kind, options, program, arguments)) {
      ReleaseSwapMedium(State, State.Medium == kSwapMediumDisk);
      return uint16_t(answer);
    }
  }
  const uint16_t result = SwappedExecution(program, arguments);
  for (std::string& name : RedirectNames) name.clear();
  return result;
}

}  // namespace exec
