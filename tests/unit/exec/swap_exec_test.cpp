// SPDX-License-Identifier: GPL-3.0-or-later
#include "exec/swap_exec.h"

#include <filesystem>

#include "exec/swap_media.h"
#include "tests/unit/exec/exec_fixture.h"

namespace exec {

namespace {

constexpr uint16_t kDoorOptions = 0x0257;

class SwapExecTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    files.WriteHostFile("BIN/CHILD.EXE", "MZ");
  }
  uint16_t Run(std::string_view arguments = "one two", uint16_t options = kDoorOptions) {
    return SwapExec("C:\\BIN\\CHILD.EXE", arguments, options);
  }
  // Host files in the root of C: whose names the swap file could have.
  int SwapFilesLeft() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(files.Root())) {
      count += entry.is_regular_file();
    }
    return count;
  }
};

// The door's every byte comes back, whatever the child did with the memory it got, on each
// medium; the child saw the program and tail it was given.
class SwapMediumTest : public SwapExecTest, public ::testing::WithParamInterface<int> {};

TEST_P(SwapMediumTest, DoorMemoryIsExactlyAsBefore) {
  const int medium = GetParam();
  if (medium == kSwapMediumXms) InstallXms();
  if (medium == kSwapMediumEms) InstallEms();
  const std::vector<uint8_t> before = ProgramBlocks();
  uint16_t largest_during = 0;
  bool disk_file_during = false;
  runner.child = [&](FakeMemory& m) {
    m.Allocate(0xFFFF, largest_during);
    disk_file_during = SwapFilesLeft() == 1;
    FakeRunner::UseAllFreeMemory(m);
  };
  runner.return_code = 7;
  EXPECT_EQ(Run(), 7);
  EXPECT_EQ(SwapMedium, medium);
  EXPECT_EQ(ProgramBlocks(), before);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].program, "C:\\BIN\\CHILD.EXE");
  EXPECT_EQ(runner.runs[0].tail, "one two");
  // The child had all but the resident part and the environment.
  EXPECT_GE(largest_during, 0x7000 + kOwn + kFurther - ResidentParagraphs);
  EXPECT_EQ(disk_file_during, medium == kSwapMediumDisk);
  EXPECT_EQ(SwapFilesLeft(), 0);
  // The image goes in the largest pieces: one XMS move per block and per descriptor, each
  // 16 KB EMS page mapped once on the way out (then unmapped) and once on the way back.
  if (xms) {
    EXPECT_EQ(xms->OpenHandles(), 0u);
    EXPECT_EQ(xms->moves, 2 * 3);
  }
  if (ems) {
    EXPECT_EQ(ems->OpenHandles(), 0u);
    EXPECT_EQ(ems->maps, 2 * int((kImage + 0x3FF) / 0x400) + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Media, SwapMediumTest,
                         ::testing::Values(kSwapMediumXms, kSwapMediumEms, kSwapMediumDisk),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == kSwapMediumXms   ? "Xms"
                                  : info.param == kSwapMediumEms ? "Ems"
                                                                 : "Disk";
                         });

TEST_F(SwapExecTest, MediaOrderFollowsTheOptions) {
  InstallXms();
  InstallEms();
  runner.child = [&](FakeMemory&) {};
  Run();
  EXPECT_EQ(SwapMedium, kSwapMediumXms);
  Run("", kDoorOptions & ~SwapXmsFirst);
  EXPECT_EQ(SwapMedium, kSwapMediumEms);
  Run("", SwapUseDisk);
  EXPECT_EQ(SwapMedium, kSwapMediumDisk);
  EXPECT_EQ(Run("", SwapUseEms | SwapUseXms | SwapXmsFirst),
            0);  // the child ran
  EXPECT_EQ(SwapMedium, kSwapMediumXms);
}

TEST_F(SwapExecTest, EmsIsUsedOnlyWhenItsDriverAnswersAsVersion3OrLater) {
  struct Case {
    uint8_t version;
    uint8_t status;
    bool device_name;
    int8_t medium;
  } cases[] = {
      {0x40, 0, true, kSwapMediumEms}, {0x30, 0, true, kSwapMediumEms},
      {0x32, 0, true, kSwapMediumEms}, {0x20, 0, true, -1},
      {0x40, 0x80, true, -1},          {0x40, 0, false, -1},
  };
  for (const Case& c : cases) {
    InstallEms(4096, c.version);
    ems->status = c.status;
    if (!c.device_name)
      memory.Write(platform::Linear(platform::host::EmsDriver::kDeviceSegment, 10), "EMMQQQQ0", 8);
    const uint16_t result = Run("", SwapUseEms);
    EXPECT_EQ(SwapMedium, c.medium) << int(c.version) << " " << int(c.status);
    EXPECT_EQ(result, c.medium < 0 ? 0x0101 : 0);
  }
  EXPECT_TRUE(runner.runs.size() == 3);
}

TEST_F(SwapExecTest, EmsPagesAndXmsKilobytesRoundUp) {
  struct Case {
    uint32_t image;
    uint16_t ems_pages;
    uint16_t xms_kilobytes;
  } cases[] = {{0x400, 1, 16}, {0x401, 2, 17}, {0x840, 3, 33}, {0x841, 3, 34}};
  for (const Case& c : cases) {
    LayOut({{0x0008, 0xFF},
            {FakeMemory::kOwnerProgram, kEnvironment},
            {FakeMemory::kOwnerProgram, uint16_t(c.image + ResidentParagraphs)},
            {0, 0x8000}},
           2, 1);
    InstallEms(256);
    ASSERT_EQ(PrepareSwap(SwapUseEms | SwapKeepEnv, ""), kSwapMediumEms);
    EXPECT_EQ(ems->FreePages(), 16 - c.ems_pages) << c.image;
    InstallXms(1024);
    ASSERT_EQ(PrepareSwap(SwapUseXms | SwapKeepEnv, ""), kSwapMediumXms);
    EXPECT_EQ(xms->last_allocation, c.xms_kilobytes) << c.image;
  }
  // The smallest cases, on their own: 40h paragraphs are one kilobyte, 41h two.
  for (auto [image, kilobytes] : {std::pair{0x40u, 1}, std::pair{0x41u, 2}}) {
    // The smallest own block that holds the stub above the resident part, and a further
    // block that makes up the rest.
    constexpr uint16_t kSmallOwn = 0x7F;
    LayOut({{FakeMemory::kOwnerProgram, kEnvironment},
            {FakeMemory::kOwnerProgram, kSmallOwn},
            {FakeMemory::kOwnerProgram, uint16_t(image - (kSmallOwn - ResidentParagraphs) - 2)},
            {0, 0x8000}},
           1, 0);
    InstallXms(1024);
    ASSERT_EQ(PrepareSwap(SwapUseXms | SwapKeepEnv, ""), kSwapMediumXms);
    EXPECT_EQ(xms->last_allocation, kilobytes) << image;
  }
}

TEST_F(SwapExecTest, DiskFileIsHiddenAndPreExtendedExceptOnANetworkDrive) {
  files.environment["TMP"] = "C:\\NOWHERE";
  files.WriteHostFile("TEMP/KEEP", "");
  files.environment["TEMP"] = "C:\\TEMP";
  std::string dir;
  ASSERT_TRUE(FindSwapDirectory(dir));
  EXPECT_EQ(dir, "C:\\TEMP\\");
  for (bool remote : {false, true}) {
    memory.remote = remote;
    ASSERT_EQ(PrepareSwap(kDoorOptions | SwapUniqueName | SwapKeepEnv, dir), kSwapMediumDisk);
    EXPECT_EQ(SwapFileName.str().substr(0, 8), "C:\\TEMP\\");
    uint8_t attributes = 0;
    ASSERT_EQ(files.GetAttributes(SwapFileName, attributes), 0);
    EXPECT_TRUE(attributes & platform::kAttrHidden);
    uint32_t size = 0;
    files.Size(SwapHandle, size);
    EXPECT_EQ(size, remote ? 0 : kImage * 16);
    files.Close(SwapHandle);
    files.Delete(SwapFileName);
  }
}

TEST_F(SwapExecTest, BeforeDos3TheSwapFileNameRunsThroughTheSequence) {
  system.dos_version = {2, 11};
  files.WriteHostFile("$$AAAAAA.AAA", "");
  files.WriteHostFile("$$AAAAAA.AAB", "");
  std::string name;
  runner.child = [&](FakeMemory&) { name = SwapFileName.str(); };
  EXPECT_EQ(Run("", SwapUseDisk), 0);
  EXPECT_EQ(name, "C:\\$$AAAAAA.AAC");
  EXPECT_FALSE(files.HostExists("$$AAAAAA.AAC"));
  // Past "Z" the position moves left for good: AAZ, ABZ ... AZZ, BZZ.
  for (char c = 'C'; c <= 'Z'; ++c) files.WriteHostFile(std::string("$$AAAAAA.AA") + c, "");
  EXPECT_EQ(Run("", SwapUseDisk), 0);
  EXPECT_EQ(name, "C:\\$$AAAAAA.ABZ");
  for (char c = 'B'; c <= 'Z'; ++c) files.WriteHostFile(std::string("$$AAAAAA.A") + c + "Z", "");
  EXPECT_EQ(Run("", SwapUseDisk), 0);
  EXPECT_EQ(name, "C:\\$$AAAAAA.BZZ");
}

TEST_F(SwapExecTest, FailuresBeforeTheChildLeaveTheDoorIntactAndTheMediumFree) {
  InstallEms();  // its device header and vector in place, the driver not yet reachable
  platform::TheMachine().ems = nullptr;
  const std::vector<uint8_t> before = ProgramBlocks();
  EXPECT_EQ(Run("", SwapUseXms | SwapUseEms), 0x0101);  // neither installed
  EXPECT_EQ(SwapExec("C:\\BIN\\NONE", "", kDoorOptions), 0x0200);
  EXPECT_EQ(SwapExec("C:\\BIN\\*.EXE", "", kDoorOptions), 0x0203);
  EXPECT_EQ(Run("> ", kDoorOptions), 0x0600);
  EXPECT_EQ(Run(">A >B", kDoorOptions), 0x0600);
  files.WriteHostFile("BIN/JOB.BAT", "");
  EXPECT_EQ(SwapExec("C:\\BIN\\JOB.BAT", "", kDoorOptions), 0x0207);
  EXPECT_EQ(SwapExec("", "", kDoorOptions), 0x0207);
  memory.open_errors["C:\\IN.TXT"] = 2;
  InstallXms();
  EXPECT_EQ(Run("<C:\\IN.TXT", kDoorOptions), 0x0602);
  EXPECT_EQ(xms->OpenHandles(), 0u);
  xms->fail_move = xms->moves + 1;  // the further block's descriptor
  EXPECT_EQ(Run(), 0x0502);
  EXPECT_EQ(xms->OpenHandles(), 0u);
  platform::TheMachine().xms = nullptr;
  platform::TheMachine().ems = ems.get();
  ems->fail_map = ems->maps + 1;
  EXPECT_EQ(Run("", SwapUseEms), 0x0502);
  EXPECT_EQ(ems->OpenHandles(), 0u);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_EQ(ProgramBlocks(), before);
  EXPECT_EQ(SwapFilesLeft(), 0);
}

TEST_F(SwapExecTest, ChainWithoutTheCountedBlockAndTinyLayout) {
  InstallXms();
  // A block counted by the preparation but gone from the chain when the image is written.
  ExecStatusHook = [](int, int, std::string_view, std::string_view) {
    platform::DosMemory& m = *platform::TheMachine().memory;
    const uint16_t own = uint16_t(m.ProgramPrefix() - 1);
    m.WriteByte(platform::Linear(uint16_t(own + m.ReadWord(platform::Linear(own, 3)) + 1), 0), 'Q');
    return 0;
  };
  EXPECT_EQ(Run(), 0x0501);
  EXPECT_EQ(xms->OpenHandles(), 0u);
  ExecStatusHook = nullptr;
  LayOut(
      {{FakeMemory::kOwnerProgram, kEnvironment}, {FakeMemory::kOwnerProgram, 0x60}, {0, 0x8000}},
      1, 0);
  EXPECT_EQ(Run(), 0x0102);
  EXPECT_EQ(xms->OpenHandles(), 0u);
}

// The door's further block may be the last one of the chain: it is swapped like any other.
TEST_F(SwapExecTest, AFurtherBlockAtTheEndOfTheChainIsSwappedToo) {
  LayOut({{0x0008, 0xFF},
          {FakeMemory::kOwnerProgram, kEnvironment},
          {FakeMemory::kOwnerProgram, kOwn},
          {FakeMemory::kOwnerProgram, kFurther}},
         2, 1);
  InstallXms();
  const std::vector<uint8_t> before = ProgramBlocks();
  runner.child = [](FakeMemory& m) { FakeRunner::UseAllFreeMemory(m); };
  runner.return_code = 7;
  EXPECT_EQ(Run(), 7);
  EXPECT_EQ(ProgramBlocks(), before);
  EXPECT_EQ(xms->OpenHandles(), 0u);
}

TEST_F(SwapExecTest, DosRefusalAndChildEnds) {
  InstallXms();
  const std::vector<uint8_t> before = ProgramBlocks();
  runner.execute_error = 11;
  EXPECT_EQ(Run(), 0x030B);
  EXPECT_EQ(ProgramBlocks(), before);
  runner.execute_error = 0;
  runner.return_code = 0x0103;  // ended by Ctrl-C with exit code 3
  EXPECT_EQ(Run(), 0x0103);
  EXPECT_EQ(xms->OpenHandles(), 0u);
}

TEST_F(SwapExecTest, ChildStayingResidentAboveTheDoorEndsIt) {
  InstallXms();
  runner.child = [](FakeMemory& m) {
    uint16_t block = 0;
    ASSERT_EQ(m.Allocate(0x100, block), 0);
    m.WriteWord(platform::Linear(uint16_t(block - 1), 1), 0x9000);
  };
  try {
    Run();
    FAIL() << "returned";
  } catch (const ProcessExit& end) {
    EXPECT_EQ(end.code, 255);
  }
}

TEST_F(SwapExecTest, ReadBackFailuresEndTheDoor) {
  for (int8_t medium : {kSwapMediumEms, kSwapMediumXms}) {
    LayOutDoor();
    platform::TheMachine().ems = nullptr;
    platform::TheMachine().xms = nullptr;
    if (medium == kSwapMediumEms) InstallEms();
    if (medium == kSwapMediumXms) InstallXms();
    runner.child = [&](FakeMemory&) {
      if (ems) ems->fail_map = ems->maps;
      if (xms) xms->fail_move = xms->moves;
    };
    try {
      Run("", SwapUseEms | SwapUseXms);
      FAIL() << "returned";
    } catch (const ProcessExit& end) {
      EXPECT_EQ(end.code, medium == kSwapMediumXms ? 0 : 255);
    }
    EXPECT_EQ(medium == kSwapMediumXms ? xms->OpenHandles() : ems->OpenHandles(), 0u);
    ems.reset();
    xms.reset();
  }
  // A swap file that is gone when the door comes back. (A door that ended leaves its
  // memory as it was then: each case starts a fresh one.)
  LayOutDoor();
  runner.child = [&](FakeMemory&) { ASSERT_EQ(files.Delete(SwapFileName), 0); };
  try {
    Run("", SwapUseDisk);
    FAIL() << "returned";
  } catch (const ProcessExit& end) {
    EXPECT_EQ(end.code, 255);
  }
  // A truncated one: the read comes up short; the file is deleted all the same.
  LayOutDoor();
  runner.child = [&](FakeMemory&) {
    std::filesystem::resize_file(files.HostPath(SwapFileName), kImage * 16 - 100);
  };
  try {
    Run("", SwapUseDisk);
    FAIL() << "returned";
  } catch (const ProcessExit& end) {
    EXPECT_EQ(end.code, 255);
  }
  EXPECT_EQ(SwapFilesLeft(), 0);
}

TEST_F(SwapExecTest, RedirectionsReachOnlyTheChild) {
  InstallXms();
  memory.existing.insert("IN.TXT");
  memory.existing.insert("OUT.TXT");
  uint16_t log = 0;
  ASSERT_EQ(memory.CreateHandle("C:\\TORBAN.LOG", log), 0);
  EXPECT_EQ(log, 5);
  EXPECT_EQ(Run("<IN.TXT >>OUT.TXT rest"), 0);
  ASSERT_EQ(runner.runs.size(), 1u);
  const FakeRunner::Run& run = runner.runs[0];
  EXPECT_EQ(run.tail, "  rest");
  EXPECT_EQ(run.standard[0], "IN.TXT");
  EXPECT_EQ(run.standard[1], "OUT.TXT");
  EXPECT_EQ(run.standard[2], "standard 2");
  EXPECT_EQ(run.open_handles, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(memory.files.back().at_end);  // appended
  // Afterwards the door's own handles are as before and the files are closed.
  EXPECT_EQ(memory.FileBehind(0), "standard 0");
  EXPECT_EQ(memory.FileBehind(1), "standard 1");
  EXPECT_EQ(memory.FileBehind(5), "C:\\TORBAN.LOG");
  for (const FakeMemory::OpenedFile& file : memory.files) {
    EXPECT_EQ(file.open, file.path == "C:\\TORBAN.LOG") << file.path;
  }
  EXPECT_EQ(Run("2>&>ERR.TXT >OUT2.TXT"), 0);
  EXPECT_EQ(runner.runs[1].standard[2], "ERR.TXT");
  EXPECT_EQ(runner.runs[1].standard[1], "OUT2.TXT");
  EXPECT_EQ(runner.runs[1].tail, "2 ");
}

// A redirection that fails puts back the handles redirected before it and touches no other:
// the words for the later ones still hold the door's own bytes (here zeros, handle 0).
TEST_F(SwapExecTest, FailedRedirectionPutsBackOnlyTheHandlesItRedirected) {
  InstallXms();
  memory.existing.insert("IN.TXT");
  memory.open_errors["OUT.TXT"] = 5;
  const uint8_t zeros[6] = {};
  memory.Write(platform::Linear(memory.ProgramPrefix(), kPrefixSavedStandard), zeros, 6);
  EXPECT_EQ(Run("<IN.TXT >OUT.TXT"), 0x0605);
  EXPECT_EQ(memory.FileBehind(0), "standard 0");
  EXPECT_EQ(memory.FileBehind(1), "standard 1");
  EXPECT_EQ(memory.FileBehind(2), "standard 2");
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_EQ(xms->OpenHandles(), 0u);
}

TEST_F(SwapExecTest, HookSeesTheFinalCommandAndCanStopIt) {
  InstallXms();
  files.WriteHostFile("COMMAND.COM", "");
  files.WriteHostFile("BIN/JOB.BAT", "");
  files.environment["COMSPEC"] = "C:\\COMMAND.COM /E:1024";
  static std::string seen;
  static int answer = 0;
  ExecStatusHook = [](int kind, int options, std::string_view program, std::string_view args) {
    seen = std::to_string(kind) + " " + std::to_string(options) + " " + std::string(program) + "|" +
           std::string(args);
    return answer;
  };
  EXPECT_EQ(SwapExec("C:\\BIN\\JOB", "x >C:\\OUT.TXT", kDoorOptions), 0);
  EXPECT_EQ(seen, "2 " + std::to_string(kDoorOptions | SwapUniqueName | SwapKeepEnv) +
                      " C:\\COMMAND.COM|/E:1024 /c C:\\BIN\\JOB.BAT x ");
  EXPECT_EQ(runner.runs.back().standard[1], "C:\\OUT.TXT");
  answer = 0x0777;
  EXPECT_EQ(SwapExec("", "", kDoorOptions), 0x0777);
  EXPECT_EQ(seen.substr(0, 2), "3 ");
  EXPECT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(xms->OpenHandles(), 0u);
  answer = 0;
}

}  // namespace

}  // namespace exec
