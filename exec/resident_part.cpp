// SPDX-License-Identifier: GPL-3.0-or-later
// The resident part: what runs after the child, while the door's image is still on the
// medium. It works only from the state copied into the prefix.
#include "exec/swap_media.h"
#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "platform/system.h"

namespace exec {

namespace {

using platform::Linear;

}  // namespace

bool ReclaimBlock(const BlockDescriptor& block, uint16_t& start, const ExecutionState& state) {
  platform::DosMemory& memory = *platform::TheMachine().memory;
  const uint16_t m = block.Segment;
  if (start > m) return false;
  bool reached = false;
  memory.WalkMcbChain(start, [&](uint16_t at, const Mcb& here) {
    if (!here.Valid()) return false;
    reached = at == m;
    const uint32_t end = uint32_t(at) + here.size + 1;
    if (!reached && m < end && here.owner == 0) {
      // m lies inside this free block: cut it there.
      memory.WriteMcb(m, {here.signature, 0, uint16_t(end - m - 1)});
      memory.WriteMcb(at, {platform::kMcbMiddle, 0, uint16_t(m - at - 1)});
      reached = true;
    }
    return !reached && m >= end;  // a block that is not free cannot be cut
  });
  if (!reached) return false;
  Mcb target = memory.ReadMcb(m);
  if (target.owner != 0) return false;
  while (target.size < block.Paragraphs) {
    if (target.signature == platform::kMcbLast) return false;
    const uint16_t next_at = uint16_t(m + target.size + 1);
    const Mcb next = memory.ReadMcb(next_at);
    if (!next.Valid() || next.owner != 0) return false;
    target.size = uint16_t(target.size + next.size + 1);
    target.signature = next.signature;
  }
  if (target.size > block.Paragraphs) {
    memory.WriteMcb(uint16_t(m + block.Paragraphs + 1),
                    {target.signature, 0, uint16_t(target.size - block.Paragraphs - 1)});
    target.signature = platform::kMcbMiddle;
    target.size = block.Paragraphs;
  }
  memory.WriteMcb(m, target);
  start = m;
  if (m == state.EnvironmentBlock) {
    memory.WriteWord(Linear(uint16_t(state.OwnBlock + 1), platform::kPrefixEnvironment),
                     uint16_t(m + 1));
  }
  return true;
}

void SwapIn(uint16_t prefix) {
  platform::Machine& machine = platform::TheMachine();
  platform::DosMemory& memory = *machine.memory;
  const ExecutionState state = ExecutionState::Load(memory, Linear(prefix, kPrefixState));
  const uint32_t descriptor_at = Linear(prefix, kPrefixDescriptor);
  BlockDescriptor block = LoadDescriptor(memory, descriptor_at);
  SwapImageReader reader(state);
  bool ok = reader.Open();
  const bool opened = ok;
  ok = ok && reader.ReadBlock(Linear(block.Segment, block.Offset), block.Saved);
  uint16_t start = state.FirstBlock;
  while (ok && block.Following > 0) {
    ok = reader.ReadDescriptor(block, descriptor_at) && ReclaimBlock(block, start, state) &&
         reader.ReadBlock(Linear(block.Segment, 0), block.Saved);
  }
  if (opened) reader.Close();
  ReleaseSwapMedium(state, false);
  // Without its image the door has nothing to return to.
  if (!ok) machine.system->Exit(state.Medium == kSwapMediumXms ? 0 : platform::kExitSwapInFailed);
}

}  // namespace exec
