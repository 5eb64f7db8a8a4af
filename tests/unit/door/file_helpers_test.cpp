// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "door/screen_io.h"
#include "door/session.h"
#include "exec/program_search.h"
#include "platform/machine.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_system.h"
#include "tests/fakes/host_drive_files.h"

namespace door {

namespace {

using namespace platform;

// The helpers over in-memory files (FileHelpers) or the host's (HostFileHelpers, where
// host-only things such as links matter).
template <typename Drive>
class FileHelpersOn : public ::testing::Test {
 protected:
  // The machine and the two session fields are global, so they are saved before anything is
  // replaced. The machine then points at members of this fixture, and a test that puts in a drive
  // of its own has to put this one back.
  void SetUp() override {
    saved_ = TheMachine();
    TheMachine().files = &files;
    TheMachine().console = &console;
    TheMachine().clock = &clock;
    TheMachine().system = &system;
    saved_kind_ = DoorSession.MultitaskerKind;
    saved_baud_ = DoorSession.BaudRate;
    DoorSession.MultitaskerKind = 1;  // Pause releases slices, and the fake clock moves with them
    DoorSession.BaudRate = 0;         // a local session: no line to watch
  }
  // Restores the globals while the fakes still exist, so no pointer to a destroyed member stays
  // behind in the machine.
  void TearDown() override {
    TheMachine() = saved_;
    DoorSession.MultitaskerKind = saved_kind_;
    DoorSession.BaudRate = saved_baud_;
  }
  // Offset 158 is the last cell of the top row: column 80, two bytes a cell. The character goes
  // into the high byte and the attribute into the low one, so 'X' with attribute 0x07 reads as
  // 0x5807.
  uint16_t MarkerCell() const {
    const uint8_t* cell = console.ScreenMemory() + 158;
    return static_cast<uint16_t>(cell[0] << 8 | cell[1]);
  }

  Drive files;
  FakeConsole console;
  FakeClock clock;
  FakeSystem system;

 private:
  Machine saved_;
  uint8_t saved_kind_ = 0;
  int32_t saved_baud_ = 0;
};
using FileHelpers = FileHelpersOn<FakeFiles>;
using HostFileHelpers = FileHelpersOn<HostDriveFiles>;
using Op = FakeFiles::Op;

TEST_F(FileHelpers, SharedOpenRetriesRefusalsWithMarkerAndPauses) {
  // A file refused n times opens at attempt n + 1, up to 31 attempts: 30 refusals still succeed
  // and 31 do not. The marker is already there with 4 refusals, one attempt before the first
  // pause, while 2 refusals pass without a trace.
  struct Case {
    int refusals;
    std::size_t attempts;
    bool opened;
    bool marker;
  } cases[] = {
      {0, 1, true, false},  {2, 3, true, false},   {4, 5, true, true},     {5, 6, true, true},
      {30, 31, true, true}, {31, 31, false, true}, {100, 31, false, true},
  };
  files.Put("TORBAN.LOG", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    files.opens.clear();
    files.Fail(Op::Open, kDosSharingViolation, "", c.refusals);
    uint8_t* cell = console.ScreenMemory() + 158;
    // A known character and attribute tell an untouched cell from one that was marked and then
    // cleared.
    cell[0] = 'X';
    cell[1] = 0x07;
    bool marker_seen_in_pause = true;
    int pauses_seen = 0;
    clock.on_slice = [&] {
      ++pauses_seen;
      // Adds up over all the slices, so a single one without the marker fails the case.
      marker_seen_in_pause = marker_seen_in_pause && MarkerCell() == 0xFE8B;
    };
    uint32_t started = ClockSeconds();
    BlockFile file;
    // In a DOS open mode the low digit is the access and the high one the sharing: 0x21 asks to
    // write and denies writing to others.
    EXPECT_EQ(OpenFile(file, "TORBAN.LOG", 'r', 1, 0x21), c.opened);
    clock.on_slice = nullptr;
    EXPECT_EQ(files.opens.size(), c.attempts);
    for (const auto& call : files.opens) EXPECT_EQ(call.mode, 0x21);
    // One change of the clock's seconds before each attempt from the 6th on.
    uint32_t pauses = c.attempts > 5 ? static_cast<uint32_t>(c.attempts - 5) : 0;
    EXPECT_EQ(ClockSeconds() - started, pauses);
    EXPECT_EQ(pauses_seen > 0, pauses > 0);
    EXPECT_TRUE(marker_seen_in_pause);
    // A marked cell ends up as two zero bytes, not as what it held before; without a marker the
    // 'X' is still there.
    EXPECT_EQ(MarkerCell(), c.marker ? 0x0000 : ('X' << 8 | 0x07));
    if (c.opened) {
      EXPECT_TRUE(CloseFile(file));
    }
    // The file was either closed just above or never opened, and closing it in that state answers
    // false.
    EXPECT_FALSE(CloseFile(file));
  }
}

// A door asked to stop waits for no file: a file another node holds is refused at once.
TEST_F(FileHelpers, SharedOpenGivesUpWhenTheDoorIsToStop) {
  files.Put("TORBAN.LOG", "");
  // Far more refusals than the retry would use up, so that only the stop request can end it early.
  files.Fail(Op::Open, kDosSharingViolation, "", 100);
  system.stop_requested = true;
  const uint64_t started = clock.TimeOfDayMs();
  BlockFile file;
  EXPECT_FALSE(OpenFile(file, "TORBAN.LOG", 'r', 1, 0x21));
  // The stop request does not prevent the first attempt, only those after it.
  EXPECT_EQ(files.opens.size(), 1u);
  EXPECT_LT(clock.TimeOfDayMs() - started, 1000u);
  system.stop_requested = false;
}

// Only another node's sharing mode passes by waiting. What the file system refuses (a
// read-only file, a directory, no room for a name) and a failing device are answered at once:
// no retries, no pause, no marker; the log keeps what it had and takes the next line again.
TEST_F(FileHelpers, RefusalsThatCannotPassFailAtOnce) {
  struct Case {
    const char* what;
    // An ASSERT that fails in one of these functions leaves only that function: the failure is
    // recorded, but the case runs on.
    std::function<void(FakeFiles&)> arrange;
  } cases[] = {
      {"read-only log",
       [](FakeFiles& f) { ASSERT_EQ(f.SetAttributes("TORBAN.LOG", kAttrReadOnly), kDosOk); }},
      {"log is a directory",
       [](FakeFiles& f) {
         ASSERT_EQ(f.Delete("TORBAN.LOG"), kDosOk);
         ASSERT_EQ(f.MakeDirectory("TORBAN.LOG"), kDosOk);
       }},
      {"file system refuses",
       [](FakeFiles& f) { f.Fail(Op::Open, kDosAccessDenied, "TORBAN.LOG"); }},
      {"device fails", [](FakeFiles& f) { f.Fail(Op::Open, kDosGeneralFailure, "TORBAN.LOG"); }},
      {"no room for a new log",
       [](FakeFiles& f) {
         ASSERT_EQ(f.Delete("TORBAN.LOG"), kDosOk);
         f.Fail(Op::Open, kDosAccessDenied, "TORBAN.LOG");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a drive of its own, so that attributes, deletions and prepared failures do
    // not reach the next one.
    FakeFiles fresh;
    TheMachine().files = &fresh;
    fresh.Put("TORBAN.LOG", "earlier\r\n");
    c.arrange(fresh);
    uint8_t* cell = console.ScreenMemory() + 158;
    cell[0] = 'X';
    cell[1] = 0x07;
    // Read after the arrangement, since some cases delete the log or put a directory in its place.
    const std::string before = fresh.Contents("TORBAN.LOG");
    const uint32_t started = ClockSeconds();
    EXPECT_FALSE(AppendLine("TORBAN.LOG", "lost"));
    EXPECT_LE(fresh.opens.size(), 3u);  // FileExists, perhaps a create, one open
    // The clock is shared by all cases and its count is not reset, so a pause in one case would
    // show in the later ones as well.
    EXPECT_EQ(clock.slices, 0);
    EXPECT_EQ(ClockSeconds(), started);
    EXPECT_EQ(MarkerCell(), 'X' << 8 | 0x07);
    EXPECT_EQ(fresh.Contents("TORBAN.LOG"), before);
    EXPECT_EQ(fresh.OpenHandles(), 0u);
    BlockFile block;
    // The refusal has to hold for another open too, this time directly through a block file.
    EXPECT_FALSE(OpenFile(block, "TORBAN.LOG", 'A', 1, 0x21));
  }
  // The last fresh drive went out of scope with the loop, so the machine must not go on pointing
  // at it.
  TheMachine().files = &files;
}

// A disk I/O error is DOS's critical error: every helper fails at once, and the program
// search turns it into its critical-error result.
TEST_F(FileHelpers, CriticalErrorsFailAtOnce) {
  std::string data(3000, 'g');
  struct Case {
    const char* what;
    Op op;
    uint16_t error;
    std::function<bool()> run;  // true: the helper answered as a failure should
  } cases[] = {
      {"size, open fails", Op::Open, kDosGeneralFailure, [] { return FileSizeOf("SRC.GIF") == 0; }},
      {"copy, read fails", Op::Read, kDosReadFault, [] { return !CopyFile("SRC.GIF", "DST.GIF"); }},
      {"copy, write fails", Op::Write, kDosWriteFault,
       [] { return !CopyFile("SRC.GIF", "DST.GIF"); }},
      {"erase, open fails", Op::Open, kDosDriveNotReady, [] { return !EraseFile("SRC.GIF"); }},
      {"text read fails", Op::Read, kDosReadFault,
       [] {
         TextFile text;
         std::string line;
         // Either step may fail, and a failed open skips the read. The file is closed in both
         // cases, which the check for open handles below relies on.
         bool read = OpenText(text, "SRC.GIF", 'R', 0x42) && ReadLine(text, line);
         CloseText(text);
         return !read;
       }},
      {"program search, directory read fails", Op::Find, kDosGeneralFailure,
       [] {
         exec::FileSpec parts;
         std::string full;
         // The search reports the device error with its own code, -6, and leaves the full name
         // empty.
         return exec::ParseFileSpec("C:\\SRC.GIF", exec::ForProgram, parts, full) == -6 &&
                full.empty();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFiles fresh;
    TheMachine().files = &fresh;
    fresh.Put("SRC.GIF", data);
    fresh.Fail(c.op, c.error);
    EXPECT_TRUE(c.run());
    // A retry would take up to 31 opens, so this low bound rules it out while allowing a helper to
    // open both source and destination.
    EXPECT_LE(fresh.opens.size(), 3u);
    EXPECT_EQ(clock.slices, 0);
    EXPECT_EQ(fresh.OpenHandles(), 0u);
    // The source must be whole after each failure, the failed erase included.
    EXPECT_EQ(fresh.Contents("SRC.GIF"), data);
  }
  // As above, the machine must let go of a drive that no longer exists.
  TheMachine().files = &files;
}

TEST_F(FileHelpers, EmptyNamesAndOtherErrorsEndAtOnce) {
  BlockFile block;
  TextFile text;
  EXPECT_FALSE(OpenFile(block, "", 'R', 1, 0x40));
  EXPECT_FALSE(OpenText(text, "", 'W', 0x12));
  // An empty name is turned down before the drive is asked at all.
  EXPECT_TRUE(files.opens.empty());
  EXPECT_FALSE(OpenText(text, "MISSING.TXT", 'R', 0x40));
  EXPECT_FALSE(OpenText(text, "\\NODIR\\X.TXT", 'W', 0x12));
  // One open for the missing file and one for the missing directory: neither error is retried.
  EXPECT_EQ(files.opens.size(), 2u);
  EXPECT_EQ(clock.slices, 0);
  EXPECT_FALSE(CloseText(text));
}

TEST_F(FileHelpers, EachModeOpensAsDosDoes) {
  files.Put("DATA.BIN", "0123456789");
  BlockFile block;
  // Appending opens the existing file and moves to its end, so two bytes after the ten already
  // there make a size of 12.
  ASSERT_TRUE(OpenFile(block, "DATA.BIN", 'a', 1, 0x42));
  EXPECT_EQ(BlockWrite(block, "AB", 2), 2);  // at the end
  EXPECT_EQ(BlockFileSize(block), 12);
  CloseFile(block);
  EXPECT_EQ(files.Contents("DATA.BIN"), "0123456789AB");
  // Opening for writing creates the file anew, and the old contents are gone at once.
  ASSERT_TRUE(OpenFile(block, "DATA.BIN", 'W', 1, 0x12));
  EXPECT_EQ(BlockFileSize(block), 0);
  CloseFile(block);
  TextFile text;
  ASSERT_TRUE(OpenText(text, "DATA.BIN", 'R', 0x12));  // sharing byte ignored for text files
  CloseText(text);
  ASSERT_TRUE(OpenText(text, "DATA.BIN", 'A', 0x21));
  CloseText(text);
  ASSERT_EQ(files.opens.size(), 4u);
  // The log of opens marks an open of an existing file with 'O' and a create with 'C'.
  EXPECT_EQ(files.opens[0].kind, 'O');
  EXPECT_EQ(files.opens[0].mode, 0x42);
  EXPECT_EQ(files.opens[1].kind, 'C');
  // Text files get a plain mode from the letter alone: 0 to read and 2 to append, whatever was
  // passed as the last argument.
  EXPECT_EQ(files.opens[2].mode, 0x00);
  EXPECT_EQ(files.opens[3].mode, 0x02);
}

TEST_F(FileHelpers, TextAppendCutsAtEndOfFileCharacterInTheLastRecord) {
  // Here the first end-of-file character is close to the end, so the new line replaces everything
  // from it on. In the second file 200 bytes follow that character; it is left alone, and the line
  // goes after the last byte.
  files.Put("NEAR.TXT", "line one\r\n\x1A\x1A garbage");
  files.Put("FAR.TXT", "a\x1A" + std::string(200, 'b'));
  EXPECT_TRUE(AppendLine("NEAR.TXT", "two"));
  EXPECT_EQ(files.Contents("NEAR.TXT"), "line one\r\ntwo\r\n");
  EXPECT_TRUE(AppendLine("FAR.TXT", "c"));
  EXPECT_EQ(files.Contents("FAR.TXT"), "a\x1A" + std::string(200, 'b') + "c\r\n");
}

TEST_F(FileHelpers, AppendLineCreatesAndAddsOneLineEach) {
  // The three spellings, one of them through a directory that is not there, all reach the same
  // file. An empty text still adds its line end.
  EXPECT_TRUE(AppendLine("\\LOGS\\..\\TORBAN.LOG", "first"));
  EXPECT_TRUE(AppendLine("torban.log", ""));
  EXPECT_TRUE(AppendLine("TORBAN.LOG", "third"));
  EXPECT_EQ(files.Contents("TORBAN.LOG"), "first\r\n\r\nthird\r\n");
  EXPECT_FALSE(AppendLine("\\NODIR\\TORBAN.LOG", "x"));
  // Held with deny all by another program: refused for the whole retry.
  uint16_t holder = 0;
  // 0x12 opens for reading and writing and denies everything to others, so the log stays out of
  // reach until this handle is closed.
  ASSERT_EQ(files.Open("TORBAN.LOG", 0x12, holder), kDosOk);
  files.opens.clear();
  EXPECT_FALSE(AppendLine("TORBAN.LOG", "lost"));
  EXPECT_EQ(files.opens.size(), 1u + 31u);  // FileExists, then the open for appending
  files.Close(holder);
  EXPECT_EQ(files.Contents("TORBAN.LOG"), "first\r\n\r\nthird\r\n");
}

TEST_F(FileHelpers, ExistenceAndSize) {
  files.Put("SUB/FILE.DAT", std::string(1500, 'z'));
  EXPECT_TRUE(FileExists("SUB\\FILE.DAT"));
  EXPECT_TRUE(FileExists("SUB"));  // a directory: access denied counts as there
  EXPECT_FALSE(FileExists("SUB\\NONE.DAT"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(FileSizeOf("SUB\\FILE.DAT"), 1500u);
  files.opens.clear();
  // A missing file is answered after one open, while the locked one below goes through all 31.
  // Both give 0, so the size alone does not tell them from an empty file.
  EXPECT_EQ(FileSizeOf("SUB\\NONE.DAT"), 0u);
  EXPECT_EQ(files.opens.size(), 1u);
  uint16_t holder = 0;  // another node's deny-all open
  ASSERT_EQ(files.Open("SUB\\FILE.DAT", 0x10, holder), kDosOk);
  EXPECT_TRUE(FileExists("SUB\\FILE.DAT"));  // one try, locked counts as there
  files.opens.clear();
  EXPECT_EQ(FileSizeOf("SUB\\FILE.DAT"), 0u);
  EXPECT_EQ(files.opens.size(), 31u);
  files.Close(holder);
}

TEST_F(FileHelpers, EraseRenameAndCopy) {
  files.Put("RO.TXT", "ro");
  ASSERT_EQ(files.SetAttributes("RO.TXT", kAttrReadOnly | kAttrHidden), kDosOk);
  // Read-only and hidden do not protect a file from EraseFile; a second call finds nothing and
  // answers false.
  EXPECT_TRUE(EraseFile("RO.TXT"));
  EXPECT_FALSE(files.Exists("RO.TXT"));
  EXPECT_FALSE(EraseFile("RO.TXT"));

  std::string data;
  // Because 7 is odd, the low bytes run through all 256 values, so a copy that gave zero or 0x1A a
  // special meaning would show.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  files.Put("SRC.GIF", data);
  ASSERT_EQ(files.SetAttributes("SRC.GIF", kAttrReadOnly | kAttrArchive), kDosOk);
  ASSERT_TRUE(MakeDirectory("WORK"));
  EXPECT_TRUE(CopyFile("SRC.GIF", "WORK\\SRC.GIF"));
  EXPECT_EQ(files.Contents("WORK/SRC.GIF"), data);
  // Starts with all bits set, so the 0 expected below has to come from the drive: a copy does not
  // take over the attributes of its source.
  uint8_t attributes = 0xFF;
  ASSERT_EQ(files.GetAttributes("WORK\\SRC.GIF", attributes), kDosOk);
  EXPECT_EQ(attributes, 0);
  // An old copy that is hidden and a system file must not stop the next copy, nor pass its
  // attributes on to it.
  ASSERT_EQ(files.SetAttributes("WORK\\SRC.GIF", kAttrHidden | kAttrSystem), kDosOk);
  EXPECT_TRUE(CopyFile("SRC.GIF", "WORK\\SRC.GIF"));  // over an old copy
  ASSERT_EQ(files.GetAttributes("WORK\\SRC.GIF", attributes), kDosOk);
  EXPECT_EQ(attributes, 0);
  EXPECT_FALSE(CopyFile("NONE.GIF", "WORK\\NONE.GIF"));
  EXPECT_FALSE(files.Exists("WORK/NONE.GIF"));
  EXPECT_FALSE(CopyFile("SRC.GIF", "\\NODIR\\SRC.GIF"));
  uint16_t handle = 0;
  // An open that denies all sharing succeeds only if no other handle holds the file.
  ASSERT_EQ(files.Open("SRC.GIF", 0x10, handle), kDosOk);  // the source was closed again
  files.Close(handle);

  EXPECT_TRUE(RenameFile("WORK\\SRC.GIF", "WORK\\TORBAN01.GIF"));
  // The first rename took the old name away, so there is nothing left to rename.
  EXPECT_FALSE(RenameFile("WORK\\SRC.GIF", "WORK\\X.GIF"));
  EXPECT_FALSE(RenameFile("SRC.GIF", "WORK\\TORBAN01.GIF"));  // DOS never replaces
  EXPECT_TRUE(RenameFile("SRC.GIF", "WORK\\MOVED.GIF"));
  EXPECT_EQ(files.Contents("WORK/MOVED.GIF"), data);
}

// A copy of a picture looks first: a device is no file, a file beyond the limit or the
// room left is refused before anything is written, and the bytes go through the platform's
// own copy.
TEST_F(FileHelpers, CopyWithinRefusesDevicesHugeFilesAndFullDisks) {
  files.Put("PICS/A.GIF", std::string(3000, 'a'));
  files.PutDevice("PICS/ZERO.GIF");
  ASSERT_TRUE(MakeDirectory("WORK"));
  // Both bounds include the exact size: 3000 bytes pass a limit of 3000 and 3000 free bytes, and
  // fail with 2999 of either. A size or room refusal leaves no destination, but the device case
  // leaves an empty one.
  struct Case {
    const char* source;
    uint32_t limit;
    int64_t free;
    CopyResult result;
    bool written;  // the destination exists afterwards
  } cases[] = {
      {"PICS\\A.GIF", 3000, -1, CopyResult::Copied, true},
      {"PICS\\A.GIF", 2999, -1, CopyResult::TooLarge, false},
      {"PICS\\A.GIF", 5000, 2999, CopyResult::NoRoom, false},
      {"PICS\\A.GIF", 5000, 3000, CopyResult::Copied, true},
      {"PICS\\ZERO.GIF", 5000, -1, CopyResult::NotAFile, true},
      {"PICS\\NONE.GIF", 5000, -1, CopyResult::Failed, false},
  };
  for (const Case& c : cases) {
    files.free_bytes = c.free;
    (void)files.Delete("WORK\\COPY.GIF");
    // Counted anew for each case, so that exactly one copy by the platform can be required below.
    files.copies = 0;
    EXPECT_EQ(CopyFileWithin(c.source, "WORK\\COPY.GIF", c.limit), c.result) << c.source << c.limit;
    EXPECT_EQ(files.Exists("WORK/COPY.GIF"), c.written) << c.source << c.limit;
    if (c.result == CopyResult::Copied) {
      EXPECT_EQ(files.Contents("WORK/COPY.GIF"), std::string(3000, 'a'));
      EXPECT_EQ(files.copies, 1);
    } else if (c.written) {
      EXPECT_EQ(files.Contents("WORK/COPY.GIF"), "");
    }
    EXPECT_EQ(files.OpenHandles(), 0u);
  }
}

TEST_F(HostFileHelpers, PurgeDirectoryRemovesTheTreeButNeverFollowsLinks) {
  files.WriteHostFile("outside/PRECIOUS.GIF", "keep");
  files.WriteHostFile("outside/dir/KEEP.TXT", "keep");
  files.WriteHostFile("$T$1.WRK/A.GIF", "a");
  files.WriteHostFile("$T$1.WRK/Long Name.gif", "b");
  files.WriteHostFile("$T$1.WRK/SUB/DEEP/C.TXT", "c");
  files.WriteHostFile("$T$1.WRK/SUB/.hidden", "h");
  // Read-only and system files inside the tree have to go as well.
  ASSERT_EQ(files.SetAttributes("$T$1.WRK\\A.GIF", kAttrReadOnly), kDosOk);
  ASSERT_EQ(files.SetAttributes("$T$1.WRK\\SUB\\DEEP\\C.TXT", kAttrReadOnly | kAttrSystem), kDosOk);
  // The links lead out of the tree, to a directory and to a file. The purge has to remove the
  // links themselves and leave alone what they point to.
  std::filesystem::create_directory_symlink(files.HostFile("outside/dir"),
                                            files.HostFile("$T$1.WRK/SUB/DIRLINK"));
  std::filesystem::create_symlink(files.HostFile("outside/PRECIOUS.GIF"),
                                  files.HostFile("$T$1.WRK/FILELINK.GIF"));
  std::filesystem::create_symlink(files.HostFile("outside/PRECIOUS.GIF"),
                                  files.HostFile("$T$1.WRK/SUB/.hidden-link"));
  // With this attribute on the target, the check at the end shows whether attributes were changed
  // through a link.
  ASSERT_EQ(files.SetAttributes("\\OUTSIDE\\PRECIOUS.GIF", kAttrReadOnly), kDosOk);
  ASSERT_TRUE(ChangeDirectory("\\OUTSIDE"));
  ASSERT_TRUE(ChangeDirectory("\\"));
  PurgeDirectory("$T$1.WRK");
  EXPECT_FALSE(files.HostExists("$T$1.WRK"));
  std::string current;
  files.CurrentDirectory(0, current);
  // The current directory is given without drive or leading backslash, so an empty text is the
  // root.
  EXPECT_EQ(current, "");
  EXPECT_EQ(files.ReadHostFile("outside/PRECIOUS.GIF"), "keep");
  EXPECT_EQ(files.ReadHostFile("outside/dir/KEEP.TXT"), "keep");
  uint8_t attributes = 0;
  ASSERT_EQ(files.GetAttributes("\\OUTSIDE\\PRECIOUS.GIF", attributes), kDosOk);
  EXPECT_EQ(attributes, kAttrReadOnly);
  // A full path from elsewhere leaves the parent as the current directory.
  files.WriteHostFile("door/$T$2.WRK/X/Y.GIF", "y");
  PurgeDirectory("C:\\DOOR\\$T$2.WRK");
  EXPECT_FALSE(files.HostExists("door/$T$2.WRK"));
  files.CurrentDirectory(0, current);
  EXPECT_EQ(current, "DOOR");
  PurgeDirectory("NOT-THERE");  // nothing happens
  files.CurrentDirectory(0, current);
  EXPECT_EQ(current, "DOOR");
}

TEST_F(FileHelpers, EraseAllButKeepsOneName) {
  ASSERT_TRUE(MakeDirectory("W"));
  // EraseAllBut gets only the name to keep and works in the current directory, so the test has to
  // go there first.
  ASSERT_TRUE(ChangeDirectory("W"));
  for (const char* name : {"ZEMBRL00.GIF", "A.GIF", "ZEMBRAL.CMD", "b.gif"}) {
    files.Put(std::string("W/") + name, "x");
  }
  files.Put("W/SUB/IN.GIF", "x");
  // The name to keep is matched without regard to case.
  EraseAllBut("zembrl00.gif");
  FindData found;
  std::string left;
  // The mask 0x3F lets directories, hidden and system entries through, so the listing leaves
  // nothing out. SUB remains because only files are erased.
  for (uint16_t r = files.FindFirst("*.*", 0x3F, found); r == kDosOk; r = files.FindNext(found)) {
    left += found.name + " ";
  }
  EXPECT_EQ(left, ". .. SUB ZEMBRL00.GIF ");
}

TEST_F(FileHelpers, DirectoriesAndDrives) {
  files.Put("BBS/X.GIF", "");
  EXPECT_TRUE(ChangeDirectory("C:\\BBS\\"));
  std::string current;
  files.CurrentDirectory(0, current);
  EXPECT_EQ(current, "BBS");
  EXPECT_TRUE(ChangeDirectory("C:"));  // selects the drive only
  files.CurrentDirectory(0, current);
  EXPECT_EQ(current, "BBS");
  // A bare name gets the current directory. The answer is in capitals and ends with a separator,
  // ready for a file name to be added.
  EXPECT_EQ(DirectoryOf("x.gif"), "C:\\BBS\\");
  EXPECT_EQ(DirectoryOf("c:\\bbs\\x.gif"), "C:\\BBS\\");
  EXPECT_EQ(DirectoryOf("\\pics\\x.gif"), "C:\\PICS\\");
  EXPECT_EQ(DirectoryOf("d:x.gif"), "C:\\BBS\\");
  // Forward slashes stay as they are, and the drive is put in front.
  EXPECT_EQ(DirectoryOf("/srv/pics/x.gif"), "C:/SRV/PICS/");
  EXPECT_TRUE(ChangeDirectory("C:\\"));
  files.CurrentDirectory(0, current);
  EXPECT_EQ(current, "");
  EXPECT_FALSE(ChangeDirectory("Q:\\"));
  EXPECT_FALSE(ChangeDirectory("\\NOWHERE"));
  // Making a directory that already exists counts as a failure.
  EXPECT_FALSE(MakeDirectory("BBS"));
  EXPECT_TRUE(MakeDirectory("BBS\\NEW"));
}

TEST_F(FileHelpers, ReadingText) {
  // The literal is split because a hex escape takes in all hex digits that follow: the "a" of
  // "after" would otherwise become part of it.
  files.Put("T.TXT",
            "crlf\r\nlf\nlong line here\r\n\r\nlast\x1A"
            "after");
  TextFile text;
  ASSERT_TRUE(OpenText(text, "T.TXT", 'R', 0x42));
  std::string line;
  std::vector<std::string> lines;
  // Peeking leaves the byte in place, so ReadByte returns the same 'c', and the first line read
  // afterwards begins with "rlf".
  EXPECT_EQ(PeekByte(text), 'c');
  EXPECT_EQ(ReadByte(text), 'c');
  while (ReadLine(text, line, 4)) lines.push_back(line);
  // The limit of 4 cuts "long line here" to "long" and drops the rest of that line. A lone line
  // feed ends a line too, and "last" counts although the end-of-file character follows it
  // directly.
  EXPECT_EQ(lines, (std::vector<std::string>{"rlf", "lf", "long", "", "last"}));
  EXPECT_TRUE(EndOfText(text));
  EXPECT_EQ(ReadByte(text), -1);
  // This text is open for reading, so writing to it is refused.
  EXPECT_FALSE(WriteLine(text, "x"));
  EXPECT_TRUE(CloseText(text));
  ASSERT_TRUE(OpenText(text, "OUT.TXT", 'w', 0x12));
  EXPECT_TRUE(WriteText(text, "a"));
  EXPECT_TRUE(WriteLine(text, "b"));
  EXPECT_TRUE(CloseText(text));
  EXPECT_EQ(files.Contents("OUT.TXT"), "ab\r\n");
}

TEST(FileHelperTexts, Conversions) {
  // A positive width fills with zeros and a negative one with blanks. A number longer than the
  // width is not cut: 1234 at width 2 keeps its four digits.
  EXPECT_EQ(NumText(7, 3), "007");
  EXPECT_EQ(NumText(7, -3), "  7");
  EXPECT_EQ(NumText(1234, 2), "1234");
  EXPECT_EQ(NumText(0, 0), "0");
  EXPECT_EQ(NumText(65535, 6), "065535");
  // 1016 is 3 * 256 + 15 * 16 + 8, hence 3F8 with a zero in front to make four digits.
  EXPECT_EQ(HexWord(1016), "03F8");
  EXPECT_EQ(HexWord(0xABCD), "ABCD");
  EXPECT_EQ(HexWord(0), "0000");
  EXPECT_EQ(AddBackslash(""), "\\");
  EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
  EXPECT_EQ(AddBackslash("C:\\BBS"), "C:\\BBS\\");
  // Only a to z change: the byte 0x84 and the brace, which comes right after z, stay the same.
  EXPECT_EQ(UpperCase("abc\x84z{"), "ABC\x84Z{");
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  // The width is exact, so a longer text loses its end.
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
}

}  // namespace

}  // namespace door
