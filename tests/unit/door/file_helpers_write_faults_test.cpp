// SPDX-License-Identifier: GPL-3.0-or-later
// Write faults of the disk (an error, or a full disk cutting a write short) at each place the
// door writes: each gives its documented failure, loses nothing that was there before, leaves
// no file open, and the next attempt after the fault works again.
#include <functional>

#include "door/file_helpers.h"
#include "exec/swap_exec.h"
#include "tests/fakes/fake_files.h"
#include "tests/unit/exec/exec_fixture.h"

namespace door {

namespace {

using platform::kDosOk;
using platform::kDosWriteFault;
using Op = FakeFiles::Op;

class WriteFaults : public ExecTest {
 public:
  using ExecTest::ProgramBlocks;
  using ExecTest::runner;
  void SetUp() override {
    ExecTest::SetUp();
    runner.runs.clear();
    platform::TheMachine().files = disk.get();
    disk->Put("BIN/CHILD.EXE", "MZ");
  }
  // The files in the root of C: (where a swap file would be).
  std::string RootFiles() {
    std::string names;
    platform::FindData found;
    for (uint16_t r = disk->FindFirst("C:\\*.*", 0x27, found); r == kDosOk;
         r = disk->FindNext(found)) {
      names += found.name + " ";
    }
    return names;
  }
  std::unique_ptr<FakeFiles> disk = std::make_unique<FakeFiles>();
};

std::string Picture() {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  return data;
}

TEST_F(WriteFaults, EachWriterFailsAsDocumentedAndLosesNothing) {
  struct Writer {
    const char* name;
    std::function<void(WriteFaults&)> prepare;
    // Arranges the fault: an error from the n-th write on, or room for only this many bytes.
    int error_after;
    int64_t room;
    std::function<bool(WriteFaults&)> fails;  // true when the failure is the documented one
    std::function<void(WriteFaults&)> nothing_lost;
    std::function<bool(WriteFaults&)> works_again;
  } writers[] = {
      {"AppendLine", [](WriteFaults& t) { t.disk->Put("TORBAN.LOG", "> one\r\n"); }, 0, 4,
       [](WriteFaults&) { return !AppendLine("TORBAN.LOG", "> two"); },
       [](WriteFaults& t) { EXPECT_EQ(t.disk->Contents("TORBAN.LOG"), "> one\r\n"); },
       [](WriteFaults& t) {
         return AppendLine("TORBAN.LOG", "> three") &&
                t.disk->Contents("TORBAN.LOG") == "> one\r\n> three\r\n";
       }},
      {"CopyFile", [](WriteFaults& t) { t.disk->Put("SRC.GIF", Picture()); }, 1, 1500,
       [](WriteFaults&) { return !CopyFile("SRC.GIF", "DST.GIF"); },
       [](WriteFaults& t) { EXPECT_EQ(t.disk->Contents("SRC.GIF"), Picture()); },
       [](WriteFaults& t) {
         return CopyFile("SRC.GIF", "DST.GIF") && t.disk->Contents("DST.GIF") == Picture();
       }},
      {"CloseText", [](WriteFaults& t) { t.disk->Put("ZEMBRAL.CMD", "old\r\n"); }, 0, 3,
       [](WriteFaults&) {
         TextFile text;
         // The lines wait in the buffer: the close writes them and tells whether it could.
         if (!OpenText(text, "ZEMBRAL.CMD", 'W', 0x42) || !WriteLine(text, "2ARRANGE") ||
             !WriteLine(text, "WRITE")) {
           return false;
         }
         const bool closed = CloseText(text);
         return !closed && text.handle < 0 && !CloseText(text);
       },
       [](WriteFaults&) {},
       [](WriteFaults& t) {
         TextFile text;
         return OpenText(text, "ZEMBRAL.CMD", 'W', 0x42) && WriteLine(text, "WRITE") &&
                CloseText(text) && t.disk->Contents("ZEMBRAL.CMD") == "WRITE\r\n";
       }},
      {"swap to disk", [](WriteFaults&) {},
       1,  // the pre-extension passes, the image does not
       1 + 0x800 * 16,
       [](WriteFaults& t) {
         return exec::SwapExec("C:\\BIN\\CHILD.EXE", "", exec::SwapUseDisk) == 0x0502 &&
                t.runner.runs.empty();
       },
       [](WriteFaults& t) { EXPECT_EQ(t.RootFiles(), ""); },
       [](WriteFaults& t) {
         t.runner.return_code = 3;
         return exec::SwapExec("C:\\BIN\\CHILD.EXE", "", exec::SwapUseDisk) == 3 &&
                t.runner.runs.size() == 1 && t.RootFiles().empty();
       }},
  };
  for (const Writer& w : writers) {
    for (bool short_write : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (short_write ? ", short write" : ", write error"));
      TearDown();
      disk = std::make_unique<FakeFiles>();
      SetUp();
      w.prepare(*this);
      const std::vector<uint8_t> memory_before = ProgramBlocks();
      if (short_write) {
        disk->free_bytes = w.room;
      } else {
        disk->Fail(Op::Write, kDosWriteFault, {}, 1, w.error_after);
      }
      EXPECT_TRUE(w.fails(*this));
      EXPECT_EQ(disk->OpenHandles(), 0u);
      w.nothing_lost(*this);
      EXPECT_EQ(ProgramBlocks(), memory_before);
      disk->free_bytes = -1;
      EXPECT_TRUE(w.works_again(*this));
      EXPECT_EQ(disk->OpenHandles(), 0u);
    }
  }
}

}  // namespace

}  // namespace door
