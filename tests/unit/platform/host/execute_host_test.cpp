// SPDX-License-Identifier: GPL-3.0-or-later
// DOS execute on the host: real child processes, started from the files of a private drive.
#include "platform/host/execute_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fakes/host_drive_files.h"

namespace {

// Runs shell scripts through the DOS execute call and checks its error, the child's return code,
// and what the child receives. The scripts lie on a temporary drive that the tests reach as C:.
// The runner takes handles and memory from the same HostMemory the tests change, so a redirected
// handle or a shortage of memory affects the next Execute.
class HostRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { memory.LayOutProgram("PATH=C:\\", "C:\\TORBAN.EXE", 0x2000, 0x800); }
  void Script(const std::string& name, const std::string& body, bool executable = true) {
    files.WriteHostFile(name, "#!/bin/sh\n" + body + "\n");
    chmod(files.HostFile(name).c_str(), executable ? 0755 : 0644);
  }

  HostDriveFiles files;
  platform::host::HostMemory memory{files};
  platform::host::HostRunner runner{memory, files};
};

TEST_F(HostRunnerTest, ResultsAndReturnCodes) {
  Script("ok", "exit 7");
  Script("killed", "kill -TERM $$");
  Script("plain", "exit 0", false);
  files.WriteHostFile("DIR/KEEP", "");
  struct Case {
    const char* program;
    uint16_t error;
    uint16_t return_code;
  } cases[] = {
      {"C:\\OK.COM", 0, 7},   {"C:\\ok", 0, 7},           {"C:\\KILLED.EXE", 0, 0x0100},
      {"C:\\NONE.EXE", 2, 0}, {"C:\\NODIR\\X.EXE", 3, 0}, {"C:\\plain", 5, 0},
      {"C:\\DIR", 5, 0},
  };
  // All cases share one runner, so the 0 expected after KILLED.EXE also shows that its 0x0100 is
  // not carried over to a program that failed to start.
  for (const Case& c : cases) {
    EXPECT_EQ(runner.Execute(c.program, ""), c.error) << c.program;
    EXPECT_EQ(runner.ReturnCode(), c.return_code) << c.program;
  }
}

TEST_F(HostRunnerTest, ChildGetsTheTableHandlesAndTheCurrentDirectory) {
  Script("where", "pwd; echo \"$1|$2|$3\"");
  files.WriteHostFile("SUB/KEEP", "");
  ASSERT_EQ(files.ChangeDirectory("C:\\SUB"), 0);
  uint16_t file = 0;
  ASSERT_EQ(memory.CreateHandle("C:\\OUT.TXT", file), 0);
  // Handle 1 now refers to OUT.TXT, so the child's standard output lands there, even though the
  // first handle is closed before the start.
  ASSERT_EQ(memory.ForceDuplicate(file, 1), 0);
  memory.CloseHandle(file);
  EXPECT_EQ(runner.Execute("C:\\WHERE.COM", "C:\\SUB\\KEEP \"a b\" ..\\X"), 0);
  EXPECT_EQ(files.ReadHostFile("OUT.TXT"),
            files.HostFile("SUB") + "\n" + files.HostFile("SUB/KEEP") + "|a b|..\\X\n");
}

TEST_F(HostRunnerTest, NoRoomForTheChildIsNotEnoughMemory) {
  Script("ok", "exit 0");
  uint16_t largest = 0;
  // This request is expected to fail; it is made for the size of the largest free block, which it
  // reports. The next call takes all but 0x800 of it.
  memory.Allocate(0xFFFF, largest);
  uint16_t block = 0;
  ASSERT_EQ(memory.Allocate(uint16_t(largest - 0x800), block), 0);
  EXPECT_EQ(runner.Execute("C:\\OK.COM", ""), 8);
  memory.Free(block);
  EXPECT_EQ(runner.Execute("C:\\OK.COM", ""), 0);
  // What the child was given is free again.
  uint16_t after = 0;
  memory.Allocate(0xFFFF, after);
  EXPECT_EQ(after, largest);
}

}  // namespace
