// SPDX-License-Identifier: GPL-3.0-or-later
// DOS's allocator and handle table on the emulated memory.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/fakes/fake_memory.h"

namespace {

using platform::Linear;

// Runs the DOS memory calls against a small chain of four blocks laid out afresh for each test,
// with the free 0x2000 paragraphs last. The tests change memory through the allocator, then check
// the result both from its answers and from the raw control blocks, so the sizes, owners and
// signatures in emulated memory must agree with what was returned. The handle table tests use the
// same fake.
class MemoryArenaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mcbs = memory.LayOut({{0x0008, 0xFF},
                          {FakeMemory::kOwnerProgram, 0x20},
                          {FakeMemory::kOwnerProgram, 0x1000},
                          {0, 0x2000}},
                         2, 1);
  }
  uint16_t Largest() {
    uint16_t largest = 0;
    // No block here can hold 0xFFFF paragraphs, so the call fails with 8 (not enough memory) and
    // leaves the largest free size in its output argument.
    EXPECT_EQ(memory.Allocate(0xFFFF, largest), 8);
    return largest;
  }
  // A block's control block sits one paragraph below its data, with the size word at offset 3.
  uint16_t SizeOf(uint16_t segment) { return memory.ReadWord(Linear(uint16_t(segment - 1), 3)); }

  FakeMemory memory;
  std::vector<uint16_t> mcbs;
};

TEST_F(MemoryArenaTest, AllocateFreeAndResizeKeepTheChainWhole) {
  EXPECT_EQ(Largest(), 0x2000);
  uint16_t a = 0, b = 0;
  ASSERT_EQ(memory.Allocate(0x100, a), 0);
  EXPECT_EQ(a, mcbs[3] + 1);  // first fit, split off the free block
  EXPECT_EQ(memory.ReadWord(Linear(uint16_t(a - 1), 1)), memory.ProgramPrefix());
  ASSERT_EQ(memory.Allocate(0x100, b), 0);
  EXPECT_EQ(b, a + 0x101);
  // Each allocation costs its size plus one paragraph for a control block: 0x2000 - 0x202 leaves
  // 0x1DFE.
  EXPECT_EQ(Largest(), 0x2000 - 2 * 0x101);
  uint16_t too_big = 0;
  EXPECT_EQ(memory.Allocate(0x3000, too_big), 8);
  EXPECT_EQ(too_big, 0x2000 - 2 * 0x101);

  // Freed neighbours join again when DOS next walks the chain.
  EXPECT_EQ(memory.Free(b), 0);
  EXPECT_EQ(Largest(), 0x2000 - 0x101);
  uint16_t largest = 0;
  EXPECT_EQ(memory.Resize(a, 0x3000, largest), 8);
  // The limit for growing counts the block itself: 0x100 of its own, one control block paragraph
  // and the free 0x1EFF behind it make 0x2000.
  EXPECT_EQ(largest, 0x2000);
  EXPECT_EQ(SizeOf(a), 0x100);  // a refused resize changes nothing
  EXPECT_EQ(memory.Resize(a, 0x800, largest), 0);
  EXPECT_EQ(SizeOf(a), 0x800);
  EXPECT_EQ(Largest(), 0x2000 - 0x801);
  EXPECT_EQ(memory.Resize(a, 0x10, largest), 0);
  EXPECT_EQ(Largest(), 0x2000 - 0x11);
  // The last block still ends where the laid-out memory ends.
  uint16_t at = platform::host::MemoryArena::kFirstMcb;
  while (memory.ReadByte(Linear(at, 0)) == platform::kMcbMiddle) {
    at = uint16_t(at + memory.ReadWord(Linear(at, 3)) + 1);
  }
  EXPECT_EQ(memory.ReadByte(Linear(at, 0)), platform::kMcbLast);
  EXPECT_EQ(at + memory.ReadWord(Linear(at, 3)) + 1, mcbs[3] + 0x2000 + 1);

  EXPECT_EQ(memory.Free(0x1234), 9);  // not a block
  memory.WriteByte(Linear(mcbs[2], 0), 'X');
  // The free block lies behind the broken one, so the walk fails with 7 (control blocks destroyed)
  // before reaching it.
  EXPECT_EQ(memory.Allocate(0x10, a), 7);
}

TEST_F(MemoryArenaTest, ChainWalkVisitsInOrderAndStopsWhereAsked) {
  auto walk = [&](std::function<bool(uint16_t, const platform::Mcb&)> visit) {
    std::vector<uint16_t> seen;
    const uint16_t end = memory.WalkMcbChain(memory.FirstMcb(), [&](uint16_t at, const auto& mcb) {
      seen.push_back(at);
      return visit(at, mcb);
    });
    EXPECT_EQ(end, seen.back());
    return seen;
  };
  EXPECT_EQ(memory.FirstMcb(), mcbs[0]);
  EXPECT_EQ(walk([](uint16_t, const platform::Mcb&) { return true; }), mcbs);  // to the 'Z'
  const std::vector<uint16_t> first_two(mcbs.begin(), mcbs.begin() + 2);
  // The block at which the visitor returns false is still recorded.
  EXPECT_EQ(walk([&](uint16_t at, const platform::Mcb&) { return at != mcbs[1]; }), first_two);
  // A visitor that splits its block is followed into the part it cut off.
  bool split = false;
  const std::vector<uint16_t> seen = walk([&](uint16_t at, const platform::Mcb& mcb) {
    if (at == mcbs[3] && !split) {
      memory.WriteMcb(at, {platform::kMcbMiddle, 0, 0x10});
      // The tail takes over the old signature, so the chain still ends there; 0x2000 splits into
      // 0x10, one control block and 0x1FEF. The walk must read the size again after the visit to
      // find it.
      memory.WriteMcb(uint16_t(at + 0x11), {mcb.signature, 0, uint16_t(mcb.size - 0x11)});
      split = true;
    }
    return true;
  });
  EXPECT_EQ(seen.back(), mcbs[3] + 0x11);
  // A broken block is visited and ends the walk.
  memory.WriteByte(Linear(mcbs[2], 0), 'X');
  const std::vector<uint16_t> to_broken(mcbs.begin(), mcbs.begin() + 3);
  EXPECT_EQ(walk([](uint16_t, const platform::Mcb&) { return true; }), to_broken);
}

TEST_F(MemoryArenaTest, HandleTableDuplicatesAndForceDuplicates) {
  memory.existing.insert("C:\\A.TXT");
  uint16_t file = 0, copy = 0;
  ASSERT_EQ(memory.OpenHandle("C:\\A.TXT", 0, file), 0);
  EXPECT_EQ(file, 5);  // 0-4 are the standard devices
  ASSERT_EQ(memory.Duplicate(file, copy), 0);
  EXPECT_EQ(copy, 6);
  ASSERT_EQ(memory.ForceDuplicate(file, 1), 0);
  EXPECT_EQ(memory.FileBehind(1), "C:\\A.TXT");
  EXPECT_EQ(memory.CloseHandle(file), 0);
  EXPECT_EQ(memory.CloseHandle(copy), 0);
  EXPECT_TRUE(memory.files[0].open);  // handle 1 still has it
  // Handle 1 was the last one on the file, so pointing it elsewhere closes the file.
  ASSERT_EQ(memory.ForceDuplicate(2, 1), 0);
  EXPECT_FALSE(memory.files[0].open);
  EXPECT_EQ(memory.FileBehind(1), "standard 2");
  EXPECT_EQ(memory.CloseHandle(file), 6);
  EXPECT_EQ(memory.OpenHandle("C:\\NONE.TXT", 0, file), 2);
  // Both closed handles are free again and the failed open took none, so filling starts at 5.
  for (int i = 5; i < platform::kHandleTableEntries; ++i) {
    ASSERT_EQ(memory.Duplicate(0, copy), 0);
  }
  EXPECT_EQ(memory.Duplicate(0, copy), 4);  // the table is full
}

}  // namespace

namespace {

TEST(ParseFileName, FillsAnFcbFromTheArgumentText) {
  FakeMemory memory;
  struct Case {
    const char* text;
    std::size_t taken;
    uint8_t drive;
    const char* name;  // 11 characters
  } cases[] = {
      {"one two", 3, 0, "ONE        "},          {" two", 4, 0, "TWO        "},
      {"c:*.gif x", 7, 3, "????????GIF"},        {",a.b", 4, 0, "A       B  "},
      {"longername.text", 15, 0, "LONGERNATEX"}, {"", 0, 0, "           "},
  };
  // All cases parse into the same address, so drive and name must be rewritten each time: the
  // empty text has to blank out LONGERNATEX. That name is cut to 8 and 3 characters, yet all 15
  // count as taken.
  for (const Case& c : cases) {
    EXPECT_EQ(memory.ParseFileName(c.text, 0x1000), c.taken) << c.text;
    uint8_t fcb[16];
    memory.Read(0x1000, fcb, 16);
    EXPECT_EQ(fcb[0], c.drive) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb + 1), 11), c.name) << c.text;
  }
}

}  // namespace
