// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_runner.h"

#include <vector>

#include "tests/fakes/fake_memory.h"

// Execute records the handles before the child runs, so the entry shows what was inherited and
// exists even when execute_error stops the start. UseAllFreeMemory walks the block chain in the
// arena and can serve as the child.
uint16_t FakeRunner::Execute(std::string_view program, std::string_view tail) {
  Run run{std::string(program), std::string(tail), {}, {}};
  for (uint16_t h = 0; h < 3; ++h) run.standard[h] = memory_.FileBehind(h);
  for (uint16_t h = 0; h < platform::kHandleTableEntries; ++h) {
    if (memory_.SystemFileOf(h) >= 0) run.open_handles.push_back(h);
  }
  runs.push_back(run);
  if (execute_error != 0) return execute_error;
  if (child) child(memory_);
  return 0;
}

void FakeRunner::UseAllFreeMemory(FakeMemory& memory) {
  uint16_t at = FakeMemory::kFirstMcb;
  for (;;) {
    const uint8_t signature = memory.ReadByte(platform::Linear(at, 0));
    const uint16_t size = memory.ReadWord(platform::Linear(at, 3));
    // Owner 0 marks a free block. The fill starts one segment past the MCB, which leaves the chain
    // intact for the next step.
    if (memory.ReadWord(platform::Linear(at, 1)) == 0) {
      const std::vector<uint8_t> junk(std::size_t(size) * 16, 0xCC);
      memory.Write(platform::Linear(uint16_t(at + 1), 0), junk.data(), junk.size());
    }
    if (signature != platform::kMcbMiddle) return;
    at = uint16_t(at + size + 1);
  }
}
