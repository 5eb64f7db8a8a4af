// SPDX-License-Identifier: GPL-3.0-or-later
#include "exec/program_search.h"

#include <filesystem>

#include "tests/unit/exec/exec_fixture.h"

namespace exec {

namespace {

// Checks how DOS names become full paths, programs, command lines and a swap directory, on a drive
// C: kept in a host directory. The fixture builds a small tree and makes C:\A\B current, so
// relative names resolve from there. Searches also read files.environment, where tests set PATH,
// COMSPEC, TMP and TEMP. CommandProcessor and CommandProcessorArgs are globals: the fixture clears
// them before each of its tests, while the plain CommandLine tests set what they need themselves.
class ProgramSearchTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    // The KEEP files are there to make their directories exist.
    files.WriteHostFile("A/B/C/KEEP", "");
    files.WriteHostFile("A/X.COM", "");
    files.WriteHostFile("DOS/KEEP", "");
    ASSERT_EQ(files.ChangeDirectory("C:\\A\\B"), 0);
  }
  std::string Full(std::string_view spec, SpecMode mode, int16_t& flags) {
    FileSpec parts;
    std::string full;
    flags = ParseFileSpec(spec, mode, parts, full);
    return full;
  }
};

TEST_F(ProgramSearchTest, ParseFileSpecExpandsToAFullPath) {
  constexpr int16_t kDir = 0x1000;  // directory attribute in bits 8-14
  // Names are cut to 8.3, so ABCDEFGHI*.EXE loses its star in the tenth place and is no wildcard.
  // An existing directory gets a closing backslash under ForDirectory, but under ForProgram its
  // last part stays a name. A missing last part, as in C:\NOPE, is no error, while a missing
  // directory before the name gives -2.
  struct Case {
    const char* spec;
    SpecMode mode;
    int16_t flags;
    const char* full;
  } cases[] = {
      {"..\\X", ForProgram, SpecHasDir | SpecHasName, "C:\\A\\X"},
      {"  C:\\A\\X.COM", ForProgram,
       SpecHasDrive | SpecHasDir | SpecHasName | SpecHasExt | SpecExists, "C:\\A\\X.COM"},
      {"c:/a/x.com", ForProgram, SpecHasDrive | SpecHasDir | SpecHasName | SpecHasExt | SpecExists,
       "C:\\A\\x.com"},
      {"X.COM", ForProgram, SpecHasName | SpecHasExt, "C:\\A\\B\\X.COM"},
      {"*.EXE", ForProgram, SpecWildcard | SpecHasName | SpecHasExt, "C:\\A\\B\\*.EXE"},
      {"ABCDEFGHIJ.TXTX", ForProgram, SpecHasName | SpecHasExt, "C:\\A\\B\\ABCDEFGH.TXT"},
      {"ABCDEFGHI*.EXE", ForProgram, SpecHasName | SpecHasExt, "C:\\A\\B\\ABCDEFGH.EXE"},
      {"C:", ForProgram, SpecHasDrive | kDir, "C:\\A\\B\\"},
      {"", ForProgram, kDir, "C:\\A\\B\\"},
      {"\\", ForProgram, SpecHasDir | SpecIsDir, "C:\\"},
      {".", ForProgram, SpecHasDir | kDir, "C:\\A\\B\\"},
      {"..", ForDirectory, SpecHasDir | kDir, "C:\\A\\"},
      {"C:\\A", ForDirectory, SpecHasDrive | SpecHasDir | kDir, "C:\\A\\"},
      {"C:\\A", ForProgram, SpecHasDrive | SpecHasDir | SpecHasName, "C:\\A"},
      {"..x", ForProgram, -3, ""},
      {"1:X", ForProgram, -4, ""},
      {"Q:X", ForProgram, -1, ""},
      {"C:\\NOPE\\X", ForProgram, -2, ""},
      {"C:\\NOPE", ForDirectory, SpecHasDrive | SpecHasDir | SpecHasName, "C:\\NOPE"},
  };
  for (const Case& c : cases) {
    int16_t flags = 0;
    EXPECT_EQ(Full(c.spec, c.mode, flags), c.full) << c.spec;
    // The attribute bits other than the directory's depend on the host file.
    EXPECT_EQ(flags < 0 ? flags : flags & 0x10FF, c.flags) << c.spec;
  }
  // The current directory is where it was, also after the failures.
  std::string current;
  // Drive 0 is the current drive, and the path comes back without drive letter or leading
  // backslash.
  files.CurrentDirectory(0, current);
  EXPECT_EQ(current, "A\\B");
}

TEST_F(ProgramSearchTest, DotFormsAndTheDirectoryLimit) {
  ASSERT_EQ(files.ChangeDirectory("C:\\A\\B\\C"), 0);
  int16_t flags = 0;
  // Each dot after the first goes up one level: from C:\A\B\C three dots reach C:\A and four the
  // root.
  EXPECT_EQ(Full("...", ForDirectory, flags), "C:\\A\\");
  EXPECT_EQ(Full("....", ForDirectory, flags), "C:\\");
  const std::string deep = "\\" + std::string(64, 'D') + "\\X";  // 66-character directory
  EXPECT_EQ(Full(deep, ForProgram, flags), "");
  EXPECT_EQ(flags, -2);  // short enough, but missing
  // This directory is missing too, yet gives -5 and not -2, so the length is tested before
  // existence.
  EXPECT_EQ(Full("\\" + std::string(65, 'D') + "\\X", ForProgram, flags), "");
  EXPECT_EQ(flags, -5);
  // Dot forms that would take the directory beyond the limit.
  const std::string near = "C:\\" + std::string(60, 'E') + "\\";
  // Without its drive the directory already has 62 characters, so six dots take it past 66 even
  // before they are expanded.
  EXPECT_EQ(Full(near + "......", ForDirectory, flags), "");
  EXPECT_EQ(flags, -5);
}

class CriticalFiles : public ExecFiles {
 public:
  uint16_t FindFirst(std::string_view pattern, uint8_t attributes,
                     platform::FindData& found) override {
    // Any nonzero error replaces the search and leaves found untouched; 0 lets the real search
    // run.
    return error ? error : ExecFiles::FindFirst(pattern, attributes, found);
  }
  uint16_t error = 0;
};

TEST_F(ProgramSearchTest, ACriticalErrorBecomesMinusSix) {
  CriticalFiles critical;
  platform::TheMachine().files = &critical;
  critical.error = 0x15;  // drive not ready
  int16_t flags = 0;
  EXPECT_EQ(Full("X.COM", ForProgram, flags), "");
  EXPECT_EQ(flags, -6);
  critical.error = platform::kDosNoMoreFiles;
  // No more files just means that the name doesn't exist, so the path is still built. It starts at
  // the root because this second file object never changed directory.
  EXPECT_EQ(Full("X.COM", ForProgram, flags), "C:\\X.COM");
}

TEST_F(ProgramSearchTest, FindProgramSearchOrder) {
  files.WriteHostFile("A/B/PROG.COM", "");
  files.WriteHostFile("A/B/PROG.EXE", "");
  files.WriteHostFile("A/B/JOB.BAT", "");
  files.WriteHostFile("TOOLS/TOOL.EXE", "");
  files.WriteHostFile("TOOLS/TOOL.COM", "");
  files.WriteHostFile("TOOLS/ONLY.COM", "");
  files.WriteHostFile("A/B/UTIL/KEEP", "");
  // The unknown drive and the empty entry must not stop the search before C:\TOOLS.
  files.environment["PATH"] = "Q:\\BIN;;C:\\TOOLS";
  // Kind 1 is a program, 2 a batch file, 0 not found, and negative values are errors. COM wins
  // over EXE when no extension is given, and a given extension is not swapped, so ONLY.EXE does
  // not find ONLY.COM. A name with a drive or directory is not looked up on PATH: C:\TOOL fails
  // although C:\TOOLS holds TOOL.COM.
  struct Case {
    const char* name;
    int kind;
    const char* path;
  } cases[] = {
      {"PROG", 1, "C:\\A\\B\\PROG.COM"},
      {"prog.exe", 1, "C:\\A\\B\\prog.exe"},
      {"JOB", 2, "C:\\A\\B\\JOB.BAT"},
      {"TOOL", 1, "C:\\TOOLS\\TOOL.COM"},
      {"tool.exe", 1, "C:\\TOOLS\\tool.EXE"},
      {"ONLY.EXE", 0, "C:\\TOOLS\\ONLY.EXE"},
      {"UTIL\\TOOL", 0, "C:\\A\\B\\UTIL\\TOOL"},
      {"C:\\TOOL", 0, "C:\\TOOL"},
      {"C:\\DOS", 0, "C:\\DOS"},
      {"*.EXE", -3, ""},
      {"C:", -3, "C:\\A\\B\\"},
      {"1:X", -4, ""},
      {"", -7, ""},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(FindProgram(name), c.kind) << c.name;
    if (c.kind > 0) {
      EXPECT_EQ(name, c.path) << c.name;
    }
  }
  CommandProcessor = "C:\\COMMAND.COM";
  std::string empty;
  // An empty name asks for the shell itself: 3 once a processor is known, -7 in the table above
  // where there was none.
  EXPECT_EQ(FindProgram(empty), 3);
}

TEST_F(ProgramSearchTest, HostProgramsWithoutExtensionAnswerToComAndExe) {
  files.WriteHostFile("BIN/zembral", "");
  std::filesystem::permissions(files.HostFile("BIN/zembral"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // The host name matches without regard to case, and the extension asked for is kept; with none
  // given, COM is the answer.
  std::string name = "C:\\BIN\\ZEMBRAL.EXE";
  EXPECT_EQ(FindProgram(name), 1);
  EXPECT_EQ(name, "C:\\BIN\\ZEMBRAL.EXE");
  name = "C:\\BIN\\ZEMBRAL";
  EXPECT_EQ(FindProgram(name), 1);
  EXPECT_EQ(name, "C:\\BIN\\ZEMBRAL.COM");
}

TEST_F(ProgramSearchTest, CommandProcessorFromComspec) {
  files.WriteHostFile("DOS/COMMAND.COM", "");
  files.WriteHostFile("COMMAND.COM", "");
  // The path ends at a blank or at a slash, so C:\COMMAND.COM/P splits as well. Nonempty arguments
  // get a closing blank, so that more can be appended directly.
  struct Case {
    const char* comspec;
    const char* processor;
    const char* args;
  } cases[] = {
      {"C:\\DOS\\COMMAND.COM /E:1024", "C:\\DOS\\COMMAND.COM", "/E:1024 "},
      {"C:\\COMMAND.COM/P", "C:\\COMMAND.COM", "/P "},
      {"  C:\\DOS\\COMMAND.COM", "C:\\DOS\\COMMAND.COM", ""},
      {"C:\\DOS\\NONE.COM /E:512", "", ""},  // nor COMMAND.COM in C:\A\B or on PATH
  };
  for (const Case& c : cases) {
    // A processor already found is kept, so without this the later rows would see the first row's
    // result.
    CommandProcessor = "";
    files.environment["COMSPEC"] = c.comspec;
    FindCommandProcessor();
    EXPECT_EQ(CommandProcessor, c.processor) << c.comspec;
    EXPECT_EQ(CommandProcessorArgs, c.args) << c.comspec;
  }
  // COMSPEC still names the missing NONE.COM, so the processor can only come from PATH.
  files.environment["PATH"] = "C:\\DOS";
  FindCommandProcessor();
  EXPECT_EQ(CommandProcessor, "C:\\DOS\\COMMAND.COM");
  // Found once, kept.
  files.environment["COMSPEC"] = "C:\\COMMAND.COM";
  FindCommandProcessor();
  EXPECT_EQ(CommandProcessor, "C:\\DOS\\COMMAND.COM");
}

TEST(CommandLine, RewriteRunsBatchFilesAndTheShellThroughTheProcessor) {
  CommandProcessor = "C:\\COMMAND.COM";
  CommandProcessorArgs = "/E:1024 ";
  std::string program = "C:\\JOB.BAT";
  std::string args = "a b";
  // A batch file goes behind /c, after the processor's own arguments and before the caller's.
  EXPECT_TRUE(RewriteCommand(2, program, args));
  EXPECT_EQ(program, "C:\\COMMAND.COM");
  EXPECT_EQ(args, "/E:1024 /c C:\\JOB.BAT a b");
  program = "";
  args = "x";
  // The shell itself gets no /c, only its own arguments and then the caller's.
  EXPECT_TRUE(RewriteCommand(3, program, args));
  EXPECT_EQ(args, "/E:1024 x");
  program = "C:\\P.EXE";
  EXPECT_TRUE(RewriteCommand(1, program, args));
  EXPECT_EQ(program, "C:\\P.EXE");
  CommandProcessor = "";
  EXPECT_FALSE(RewriteCommand(2, program, args));
  // A plain program needs no processor, so only the batch file fails without one.
  EXPECT_TRUE(RewriteCommand(1, program, args));
}

TEST(CommandLine, ParseRedirectionsTakesEveryFormOut) {
  // A second > stays at the front of the name to mark appending, and >& fills err. Blanks around a
  // redirection stay in the arguments, which is why "a >OUT.TXT b" leaves two. A missing name or a
  // second redirection of the same stream fails.
  struct Case {
    const char* arguments;
    bool ok;
    const char* left;
    const char* in;
    const char* out;
    const char* err;
  } cases[] = {
      {"<IN.TXT >>OUT.TXT rest", true, "  rest", "IN.TXT", ">OUT.TXT", ""},
      {"a >OUT.TXT b", true, "a  b", "", "OUT.TXT", ""},
      {"a > OUT.TXT", true, "a ", "", "OUT.TXT", ""},
      {">&ERR.TXT x", true, " x", "", "", "ERR.TXT"},
      {">&>ERR.TXT", true, "", "", "", ">ERR.TXT"},
      {"<IN;x", true, ";x", "IN", "", ""},
      {"> ", false, "", "", "", ""},
      {">A >B", false, "", "", "", ""},
      {"<A <B", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    std::string in, out, err;
    // Parsing starts at the first redirection sign, which the caller has to find.
    EXPECT_EQ(ParseRedirections(arguments, arguments.find_first_of("<>"), in, out, err), c.ok)
        << c.arguments;
    if (!c.ok) continue;
    EXPECT_EQ(arguments, c.left) << c.arguments;
    EXPECT_EQ(in, c.in) << c.arguments;
    EXPECT_EQ(out, c.out) << c.arguments;
    EXPECT_EQ(err, c.err) << c.arguments;
  }
}

TEST_F(ProgramSearchTest, SwapDirectoryFallsBackInOrder) {
  files.WriteHostFile("LOCKED/KEEP", "");
  files.WriteHostFile("TEMP/KEEP", "");
  // Without write permission LOCKED can't take a swap file, so TMP is passed over for TEMP.
  std::filesystem::permissions(files.HostFile("LOCKED"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  std::string dir;
  files.environment["TMP"] = "C:\\LOCKED";
  files.environment["TEMP"] = "C:\\TEMP";
  ASSERT_TRUE(FindSwapDirectory(dir));
  EXPECT_EQ(dir, "C:\\TEMP\\");
  files.environment["TEMP"] = "C:\\MISSING";
  ASSERT_TRUE(FindSwapDirectory(dir));
  // TMP is still locked and TEMP is missing, which leaves the current directory.
  EXPECT_EQ(dir, "C:\\A\\B\\");
  files.environment["TMP"] = "\\DOS";
  ASSERT_TRUE(FindSwapDirectory(dir));
  EXPECT_EQ(dir, "C:\\DOS\\");
  // Gives write permission back, as KEEP could not be deleted from the directory without it.
  std::filesystem::permissions(files.HostFile("LOCKED"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

}  // namespace

}  // namespace exec
