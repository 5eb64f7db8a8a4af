// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/external_programs.h"

#include <filesystem>

#include "door/session.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/unit/exec/exec_fixture.h"

namespace door {

namespace {

// Runs commands through RunProgram on the fake machine that ExecTest sets up, and checks what the
// door does around the child: splitting the command, handing over the port, charging the time and
// putting the screen back. What shows only while a child or a pause runs is gone when RunProgram
// returns, so the tests read it through two hooks: runner.child, called in place of the child, and
// clock.on_slice, called when a wait releases a time slice. ExpandMacros and FindOnPath, which
// prepare a command line, are tested on the same fixture. DoorSession is global, so SetUp resets
// it before each test.
class RunProgramTest : public ExecTest {
 protected:
  // The base fixture comes first, since the lines after it use its files, console and clock.
  // SwapOptions 0 runs the child without swapping; tests that want swapping set it themselves.
  void SetUp() override {
    ExecTest::SetUp();
    DoorSession = DoorSessionRecord{};
    DoorSession.UseFossil = true;
    DoorSession.SwapOptions = 0;
    DoorSession.StatusTitle = "Torban";
    DoorSession.MultitaskerKind = 1;  // DOS 5 or later: waits release the time slice
    comm::PortAttach(DoorSession, [] { return true; });
    exec::ExecStatusHook = SwapStatus;
    files.WriteHostFile("BIN/CHILD.EXE", "MZ");
    // A door screen to come back to: every cell different, the cursor inside the window.
    for (int i = 0; i < platform::kScreenBytes; ++i) console.ScreenMemory()[i] = uint8_t(i * 7);
    // The window stops at row 24, so row 25 stays outside it; the swapping test reads the status
    // line there.
    console.SetWindow(1, 1, 80, 24);
    console.GotoXY(10, 5);
    clock.Set(12, 0, 0);
  }
  // The rows the report leaves on the screen while its pause runs.
  std::string ReportRow(std::string_view command, int row) {
    std::string seen;
    // Each slice overwrites the text, so the caller gets the row as it stood at the last one, or
    // an empty string if nothing paused.
    clock.on_slice = [&] { seen = console.Row(row); };
    RunProgram(command);
    // The hook holds a reference to a local variable, so it has to go before this method returns.
    clock.on_slice = nullptr;
    return seen;
  }
};

TEST_F(RunProgramTest, PlainExecuteSplitsAtTheFirstBlankAndRestoresTheScreen) {
  // 4000 bytes are 25 rows of 80 two-byte cells. The comparison below takes only the first 24
  // rows, 24 * 160 = 3840 bytes, which are those of the window.
  std::vector<uint8_t> before(console.ScreenMemory(), console.ScreenMemory() + 4000);
  std::string during;
  runner.child = [&](FakeMemory&) { during = console.Row(1); };
  EXPECT_EQ(RunProgram("DSZ port 1 sz C:\\X.GIF"), 0);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].program, "DSZ");
  EXPECT_EQ(runner.runs[0].tail, "port 1 sz C:\\X.GIF");
  EXPECT_EQ(during, " \xFE Executing DSZ port 1 sz C:\\X.GIF");
  EXPECT_EQ(std::vector<uint8_t>(console.ScreenMemory(), console.ScreenMemory() + 24 * 160),
            std::vector<uint8_t>(before.begin(), before.begin() + 24 * 160));
  EXPECT_EQ(console.WhereX(), 10);
  EXPECT_EQ(console.WhereY(), 5);
  EXPECT_EQ(console.Window().bottom, 24);
  EXPECT_GE(console.repaints, 1);
  // With a blank in front, the split falls at position 0: the program name is empty and everything
  // after the blank is the tail.
  EXPECT_EQ(RunProgram(" /C X"), 0);
  EXPECT_EQ(runner.runs[1].program, "");
  EXPECT_EQ(runner.runs[1].tail, "/C X");
}

TEST_F(RunProgramTest, ReportsDosAndSystemErrors) {
  runner.execute_error = 5;
  EXPECT_EQ(ReportRow("C:\\BIN\\NONE.EXE a", 7), " \xFE Called (C:\\BIN\\NONE.EXE a)");
  EXPECT_EQ(ReportRow("C:\\BIN\\NONE.EXE a", 8), " \xFE Dos Error \xCD\xCD\x10 3-5, Access denied");
  // An error without a message text shows a number in its place: 772 is 3 * 256 + 4, the two
  // numbers before it packed into one word.
  runner.execute_error = 4;
  EXPECT_EQ(ReportRow("X", 8), " \xFE Dos Error \xCD\xCD\x10 3-4, 772");
  runner.execute_error = 2;
  EXPECT_EQ(ReportRow("X", 8), " \xFE Dos Error \xCD\xCD\x10 3-2, File not found");
  runner.execute_error = 0;
  DoorSession.SwapOptions = exec::SwapUseXms;  // and no XMS driver
  EXPECT_EQ(ReportRow("C:\\BIN\\CHILD.EXE", 8), " \xFE System Error \xCD\xCD\x10 1-1");
  // A child's own exit code is not reported.
  InstallXms();
  runner.return_code = 9;
  std::string seen;
  // The hook marks any pause at all, so a text still empty afterwards proves that no report was
  // shown for exit code 9.
  clock.on_slice = [&] { seen = "paused"; };
  EXPECT_EQ(RunProgram("C:\\BIN\\CHILD.EXE"), 9);
  EXPECT_EQ(seen, "");
}

TEST_F(RunProgramTest, FossilPortIsReleasedForTheChildAndReopenedAfter) {
  fakes::FakeFossil fossil;
  platform::TheMachine().fossil = &fossil;
  DoorSession.BaudRate = 2400;
  DoorSession.PortIndex = 0;
  std::size_t calls_during = 0;
  // The count taken as the child starts divides the log: calls below this index came before the
  // child, the rest after it.
  runner.child = [&](FakeMemory&) { calls_during = fossil.calls.size(); };
  RunProgram("X");
  // Without a call before the child, the index calls_during - 1 below would wrap round to a huge
  // value.
  ASSERT_GT(calls_during, 0u);
  EXPECT_EQ(fossil.calls[calls_during - 1].function, 0x05);  // released before the child
  EXPECT_EQ(fossil.CallsOf(0x04).size(), 1u);                // opened again after it
  EXPECT_GT(fossil.calls.size(), calls_during);
}

TEST_F(RunProgramTest, ChargesTheWholeMinutesSpentInTheChild) {
  // Only full minutes count: 59 seconds cost nothing and 61 cost one. Five minutes against 2 left
  // stop at 0 instead of wrapping the unsigned field. Over midnight the clock goes from 86340
  // seconds to 60, and the negative difference charges nothing.
  struct Case {
    int start_hours, start_minutes, start_seconds;
    int child_seconds;
    uint16_t minutes_left, after;
  } cases[] = {
      {12, 0, 0, 59, 30, 30},
      {12, 0, 0, 61, 30, 29},
      {12, 0, 0, 300, 2, 0},
      {23, 59, 0, 120, 30, 30},  // ends at 00:01: the difference is negative
  };
  for (const Case& c : cases) {
    clock.Set(c.start_hours, c.start_minutes, c.start_seconds);
    DoorSession.MinutesLeft = c.minutes_left;
    // Starts above zero so that the 0 expected afterwards shows a reset by RunProgram.
    DoorSession.IdleMinutes = 3;
    runner.child = [&](FakeMemory&) { clock.Advance(uint64_t(c.child_seconds) * 1000); };
    RunProgram("X");
    EXPECT_EQ(DoorSession.MinutesLeft, c.after) << c.child_seconds;
    EXPECT_EQ(DoorSession.IdleMinutes, 0);
  }
}

TEST_F(RunProgramTest, SwappedChildShowsTheMediumAndTheCommand) {
  InstallXms();
  DoorSession.SwapOptions = 599;
  DoorSession.StatusDuringChild = true;
  std::string rows[3];
  std::string status;
  runner.child = [&](FakeMemory&) {
    for (int r = 0; r < 3; ++r) rows[r] = console.Row(r + 1);
    status = console.Row(25);
  };
  EXPECT_EQ(RunProgram("C:\\BIN\\CHILD.EXE one two"), 0);
  EXPECT_EQ(rows[0], " \xFE Allocated XMS Memory");
  EXPECT_EQ(rows[1], " \xFE Swapping C:\\BIN\\CHILD.EXE one two");
  EXPECT_FALSE(status.empty());
  // With the same SwapOptions but no XMS driver, the swap goes to a disk file, as the rows below
  // show.
  platform::TheMachine().xms = nullptr;
  files.WriteHostFile("COMMAND.COM", "");
  // The command " /C dir" has an empty program name, and the path from COMSPEC takes its place.
  files.environment["COMSPEC"] = "C:\\COMMAND.COM";
  std::string disk_file;
  runner.child = [&](FakeMemory&) {
    for (int r = 0; r < 3; ++r) rows[r] = console.Row(r + 1);
    // The name is copied while the child runs, because the swap file must be gone once RunProgram
    // has returned.
    disk_file = exec::SwapFileName.str();
  };
  EXPECT_EQ(RunProgram(" /C dir"), 0);
  EXPECT_EQ(rows[0], " \xFE Allocated Disk Swapfile");
  EXPECT_EQ(rows[1], " \xFE Swapping C:\\COMMAND.COM /C dir");
  EXPECT_FALSE(disk_file.empty());
  EXPECT_FALSE(std::filesystem::exists(files.HostPath(disk_file)));
  // Only a capital /C says the shell runs a command.
  RunProgram(" /c dir");
  // The child hook set above is still in place and has filled the rows again. The shell notice
  // takes the first row and moves the other two down by one.
  EXPECT_EQ(rows[0], " \xFE DOS Shell");
  EXPECT_EQ(rows[1], " \xFE Allocated Disk Swapfile");
  EXPECT_EQ(rows[2], " \xFE Swapping C:\\COMMAND.COM /c dir");
}

TEST_F(RunProgramTest, ExpandMacrosFillsTheSessionValues) {
  DoorSession.StatusTitle = "Torban";
  DoorSession.FirstName = "Ann";
  DoorSession.LastName = "Lee";
  DoorSession.BaudRate = 115200;
  DoorSession.LockedBaud = 38400;
  DoorSession.NodeNumber = 12;
  DoorSession.PortIndex = 0;
  DoorSession.GraphicsMode = 2;
  // "*N*P*G" gives 12, then port index 0 counted from one, then ANS, with nothing between them. A
  // star at the end, a doubled star and the unknown *f and *F stay as they are, although *b works
  // like *B.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"*0 *1 *2", "Torban Ann Lee"},
      {"*B *b *L", "115200 115200 38400"},
      {"*N*P*G", "121ANS"},
      {"X*", "X*"},
      {"**N", "**N"},
      {"*f *F", "*f *F"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string line = c.in;
    ExpandMacros(line);
    EXPECT_EQ(line, c.out) << c.in;
  }
  DoorSession.GraphicsMode = 1;
  std::string line = "*G";
  ExpandMacros(line);
  EXPECT_EQ(line, "ASC");
  // Fully expanded this would be 250 + 7 + 7 = 264 characters. The result is cut at 255, which
  // leaves a blank and the first four digits of the first rate.
  line = std::string(250, 'x') + " *B *B";
  ExpandMacros(line);
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line.substr(250), " 1152");
}

// Each name macro is one word of the command line whatever the name holds, begins no option
// and brings no "*F" of its own; in a path (the log's) nothing is quoted.
TEST_F(RunProgramTest, ACallersNameIsOneWordOfTheCommandLine) {
  // A name with a blank gets quotes unless the line already has them around the macro, and an
  // empty name becomes "" so that the next argument keeps its place. A leading dash, the star of
  // "*F" and a tab turn into underscores for both targets; only the quoting depends on the target.
  struct Case {
    const char* first;
    const char* last;
    const char* line;
    const char* command_line;
    const char* path;
  } cases[] = {
      {"Mary Ann", "Lee", "sz *1 *2", "sz \"Mary Ann\" Lee", "sz Mary Ann Lee"},
      {"Sam", "", "sz *1 *2 x", "sz Sam \"\" x", "sz Sam  x"},
      {"*F", "A*fB", "sz *1 *2 *F", "sz _F A_fB *F", "sz _F A_fB *F"},
      {"-rf", "--help me", "sz *1 *2", "sz _rf \"_-help me\"", "sz _rf _-help me"},
      {"Mary Ann", "Lee", "sz \"*1 *2\"", "sz \"Mary Ann Lee\"", "sz \"Mary Ann Lee\""},
      {"\t Ann", "Lee", "sz --name=*1", "sz --name=\"_ Ann\"", "sz --name=_ Ann"},
  };
  for (const Case& c : cases) {
    DoorSession.FirstName = c.first;
    DoorSession.LastName = c.last;
    std::string line = c.line;
    ExpandMacros(line);
    EXPECT_EQ(line, c.command_line) << c.first << "|" << c.last;
    // ExpandMacros changes its argument in place, so the second target needs the unexpanded line
    // again.
    line = c.line;
    ExpandMacros(line, MacroTarget::kPath);
    EXPECT_EQ(line, c.path) << c.first << "|" << c.last;
  }
}

TEST_F(RunProgramTest, ACallersNameCannotAddRedirectionsPathsOrCommands) {
  InstallXms();
  DoorSession.SwapOptions = 599;
  DoorSession.FirstName = "Bob >C:\\AUTOEXEC.BAT | rm";
  DoorSession.LastName = "<\"x\"/y&z^\t";
  std::string line = "C:\\BIN\\CHILD.EXE *1 *2";
  ExpandMacros(line);
  // Redirection signs, the pipe, colon, backslash, slash, quotes, ampersand, caret and tab each
  // become one underscore. The last name then holds no blank and needs no quotes.
  EXPECT_EQ(line, "C:\\BIN\\CHILD.EXE \"Bob _C__AUTOEXEC.BAT _ rm\" __x__y_z__");
  EXPECT_EQ(RunProgram(line), 0);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].standard[1], "standard 1");
  EXPECT_EQ(runner.runs[0].tail, "\"Bob _C__AUTOEXEC.BAT _ rm\" __x__y_z__");
  EXPECT_TRUE(memory.files.empty());
}

TEST_F(RunProgramTest, FindOnPathPutsTheDirectoryInFront) {
  files.WriteHostFile("UTIL/ZIP", "");
  files.WriteHostFile("TOOLS/ARJ.EXE", "");
  files.environment["PATH"] = "C:\\DOS;C:\\UTIL\\;C:\\TOOLS";
  // The directory with its own trailing backslash gets no second one, and the arguments stay
  // behind the name.
  EXPECT_EQ(FindOnPath("ZIP a b"), "C:\\UTIL\\ZIP a b");
  // The search takes the name as typed: ARJ.EXE does not answer for ARJ, so the command comes back
  // unchanged, as does one that already has a directory.
  EXPECT_EQ(FindOnPath("ARJ a b"), "ARJ a b");
  EXPECT_EQ(FindOnPath("UTIL\\ZIP a"), "UTIL\\ZIP a");
  files.environment["PATH"] = "";
  EXPECT_EQ(FindOnPath("ZIP"), "ZIP");
}

}  // namespace

}  // namespace door
