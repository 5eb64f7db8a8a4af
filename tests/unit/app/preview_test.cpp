// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/notices.h"
#include "app/program_flow.h"
#include "app/tag_list.h"
#include "app/tagging.h"
#include "app/work_paths.h"
#include "comm/port.h"
#include "door/file_helpers.h"
#include "door/session.h"
#include "platform/host/execute_host.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/unit/app/app_fixture.h"
#include "tests/unit/app/gif_fixture.h"
#include "tests/unit/exec/exec_fixture.h"

namespace app {

namespace {

constexpr char kWork[] = "C:\\DOOR\\$T$1.WRK";
constexpr char kPreview1[] = "C:\\DOOR\\$T$1.WRK\\TORBAN01.GIF";

// A door in the middle of a remote session on a FOSSIL port, with a catalogue of pictures
// in C:\PICS, a converter stand-in that writes its output as the real one would, and keys
// typed one at a time whenever the door waits with an empty keyboard.
class PreviewTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    platform::TheMachine().fossil = &fossil;
    clock.Set(12, 0, 0);
    door::DoorDefaults();
    door::DoorSession.MultitaskerKind = 1;  // waits release time slices, which move the clock
    door::DoorSession.BaudRate = 38400;
    door::DoorSession.PortIndex = 0;
    door::DoorSession.MinutesLeft = 60;
    door::DoorSession.SwapOptions = 0;  // plain execute: the runner sees the program word as given
    ASSERT_TRUE(comm::PortOpen());
    InstallXms();
    files.WriteHostFile("DOOR/ZEMBRAL.EXE", "MZ");
    files.WriteHostFile("DOOR/TORBAN.GIF", "GIF89a");
    files.WriteHostFile("BIN/DSZ.EXE", "MZ");
    files.environment["PATH"] = "C:\\BIN";
    WorkDirectory = kWork;
    LogPath = "C:\\DOOR\\TORBAN.LOG";
    ASSERT_TRUE(door::MakeDirectory(kWork));
    ProtocolDriver = "DSZ";
    XmodemCommand = YmodemCommand = ZmodemCommand = "";
    TagList = TagListRecord{};
    PreviewCounter = 0;
    runner.child = [this](FakeMemory&) { Child(); };
    clock.on_slice = [this] {
      platform::KeyWord key;
      if (!keys.empty() && !keyboard.Peek(key)) {
        keyboard.Type(std::string(1, keys.front()));
        keys.pop_front();
      }
      if (clock.slices > 100000) throw std::runtime_error("the door waits for more keys");
    };
    fossil.sent.clear();
  }
  void TearDown() override {
    ReleaseCatalogue();
    ExecTest::TearDown();
  }

  // Pictures of the given sizes in one area, tagged in order, in the given picture mode.
  void Pictures(const std::vector<std::pair<std::string, std::size_t>>& pictures,
                uint8_t capacity = 3) {
    std::vector<std::string> names;
    for (const auto& [name, size] : pictures) {
      names.push_back(name);
      files.WriteHostFile("PICS/" + name, std::string(size, 'p'));
    }
    BuildCatalogue({{"Area", names}});
    TagList = TagListRecord{};
    TagList.TagCapacity = capacity;
    for (std::size_t i = 1; i <= names.size(); ++i) AddTag(static_cast<uint16_t>(i));
  }

  // An in-memory disk in place of the host's, with the programs, the work directory and
  // these pictures in one area, all tagged.
  void UseDisk(FakeFiles& disk, const std::vector<std::pair<std::string, std::string>>& pictures) {
    platform::TheMachine().files = &disk;
    disk.Put("DOOR/ZEMBRAL.EXE", "MZ");
    disk.Put("DOOR/TORBAN.GIF", "GIF89a");
    disk.Put("BIN/DSZ.EXE", "MZ");
    disk.environment["PATH"] = "C:\\BIN";
    ASSERT_EQ(disk.MakeDirectory("DOOR\\$T$1.WRK"), platform::kDosOk);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : pictures) {
      disk.Put("PICS/" + name, bytes);
      names.push_back(name);
    }
    ReleaseCatalogue();
    BuildCatalogue({{"Area", names}});
    TagList = TagListRecord{};
    TagList.TagCapacity = 3;
    for (std::size_t i = 1; i <= names.size(); ++i) AddTag(static_cast<uint16_t>(i));
  }

  // The stand-in for both outside programs.
  void Child() {
    const FakeRunner::Run& run = runner.runs.back();
    if (run.program.ends_with("ZEMBRAL.EXE")) {
      command_file = Read(std::string(kWork) + "\\ZEMBRAL.CMD");
      for (const char* name : {"A.GIF", "B.GIF", "C.GIF", "D.GIF", "E.GIF"}) {
        if (!Read(std::string(kWork) + "\\" + name).empty()) copies.push_back(name);
      }
      if (converter_output >= 0) {
        Write(std::string(kWork) + "\\ZEMBRL00.GIF",
              converter_gif.empty() ? std::string(static_cast<std::size_t>(converter_output), 'z')
                                    : converter_gif);
      }
      runner.return_code = converter_code;
    } else {
      runner.return_code = driver_code;
    }
  }

  // A file through the door's file services, whichever disk the test gave it.
  std::string Read(const std::string& dos_path) {
    platform::Files& dos = *platform::TheMachine().files;
    uint16_t handle = 0;
    if (dos.Open(dos_path, platform::kOpenReadDenyNone, handle) != platform::kDosOk) return "";
    std::string data;
    char block[4096];
    uint32_t got = 0;
    while (dos.Read(handle, block, sizeof block, got) == platform::kDosOk && got > 0) {
      data.append(block, got);
    }
    EXPECT_EQ(dos.Close(handle), platform::kDosOk);
    return data;
  }
  void Write(const std::string& dos_path, const std::string& data) {
    platform::Files& dos = *platform::TheMachine().files;
    uint16_t handle = 0;
    ASSERT_EQ(dos.Create(dos_path, 0, handle), platform::kDosOk);
    uint32_t done = 0;
    EXPECT_EQ(dos.Write(handle, data.data(), uint32_t(data.size()), done), platform::kDosOk);
    EXPECT_EQ(dos.Close(handle), platform::kDosOk);
  }

  // Runs the download with the keys typed as the door waits for them.
  void Download(std::string_view typed) {
    keys.assign(typed.begin(), typed.end());
    DownloadPreview();
    EXPECT_TRUE(keys.empty()) << "keys left: " << std::string(keys.begin(), keys.end());
  }

  // What the caller was sent, as lines without colour sequences; a carriage return alone
  // starts a new line, as the cursor goes back to overwrite it.
  std::vector<std::string> CallerLines() const {
    std::vector<std::string> lines(1);
    const std::string& sent = fossil.sent;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const char c = sent[i];
      if (c == '\033') {
        while (i < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i]))) ++i;
      } else if (c == '\n' || c == '\r' || c == '\f') {
        if (!lines.back().empty()) lines.emplace_back();
      } else {
        lines.back() += c;
      }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
  }
  bool Shown(std::string_view notice) const {
    const std::string line = " \xFE " + std::string(notice);
    for (const std::string& l : CallerLines()) {
      if (l == line) return true;
    }
    return false;
  }
  // The activity log without its dates and node.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    std::istringstream in(Read(LogPath.str()));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line.substr(23));
    }
    return lines;
  }
  // The local screen, rows joined by line feeds.
  std::string Screen() const {
    std::string screen;
    for (int r = 1; r <= 24; ++r) screen += console.Row(r) + "\n";
    return screen;
  }
  // The last command line handed to the runner, program and tail.
  std::string LastCommand() const {
    if (runner.runs.empty()) return "";
    return runner.runs.back().program + " " + runner.runs.back().tail;
  }

  fakes::FakeFossil fossil;
  std::deque<char> keys;
  int converter_output = 30000;  // bytes of ZEMBRL00.GIF; negative: none written
  std::string converter_gif;     // what ZEMBRL00.GIF holds instead, when set
  uint16_t converter_code = 0;
  uint16_t driver_code = 0;
  std::string command_file;
  std::vector<std::string> copies;
};

TEST_F(PreviewTest, CommandFileFollowsThePictureModeNotTheCount) {
  const struct {
    uint8_t capacity;
    int tags;
    const char* layout;
  } cases[] = {{3, 1, "2ARRANGE"}, {8, 2, "3ARRANGE"}, {29, 5, "4ARRANGE"}};
  for (const auto& c : cases) {
    runner.runs.clear();
    copies.clear();
    std::vector<std::pair<std::string, std::size_t>> pictures;
    for (int i = 0; i < c.tags; ++i)
      pictures.emplace_back(std::string(1, char('A' + i)) + ".GIF", 100);
    Pictures(pictures, c.capacity);
    Download("A ");
    EXPECT_EQ(command_file, std::string(c.layout) + "\r\nREDRAW\r\nWRITE\r\nESC\r\n") << c.layout;
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0].program, "C:\\DOOR\\ZEMBRAL.EXE");
    EXPECT_EQ(runner.runs[0].tail, "*.GIF ..\\TORBAN.GIF");
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(c.tags)) << c.layout;
  }
}

TEST_F(PreviewTest, SizeAndSavingLines) {
  const struct {
    std::vector<std::size_t> pictures;
    int output;
    const char* original;
    const char* previewing;
  } cases[] = {
      {{40000, 40000, 40000},
       30000,
       "Original files size:  117k (3 files)",
       "    Previewing size:   29k (Saving 75%)"},
      {{40000, 40000, 40000},
       200000,
       "Original files size:  117k (3 files)",
       "    Previewing size:  195k (Saving 0%)"},
      {{1000},
       1000,
       "Original files size:    0k (1 files)",
       "    Previewing size:    0k (Saving 0%)"},
      {{2000, 2000},
       1,
       "Original files size:    3k (2 files)",
       "    Previewing size:    0k (Saving 100%)"},
  };
  for (const auto& c : cases) {
    fossil.sent.clear();
    std::vector<std::pair<std::string, std::size_t>> pictures;
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      pictures.emplace_back(std::string(1, char('A' + i)) + ".GIF", c.pictures[i]);
    }
    Pictures(pictures);
    converter_output = c.output;
    Download("A ");
    EXPECT_TRUE(Shown(c.original)) << c.original;
    EXPECT_TRUE(Shown(c.previewing)) << c.previewing;
  }
}

TEST_F(PreviewTest, SizesPastSixtyFourMegabytesAreShownWhole) {
  Pictures({{"A.GIF", 1}, {"B.GIF", 1}});
  std::filesystem::resize_file(files.HostFile("PICS/A.GIF"), 40'000'000);  // sparse
  std::filesystem::resize_file(files.HostFile("PICS/B.GIF"), 30'000'000);
  Download("A ");
  EXPECT_TRUE(Shown("Original files size: 68359k (2 files)"));
}

TEST_F(PreviewTest, PicturesThatCannotBeCopiedCountNothing) {
  // B.GIF is missing from its area (its place is marked); the list-file names with a path
  // never reach the work directory (nor anywhere else), though they are logged and announced
  // like the others.
  files.WriteHostFile("PICS/A.GIF", std::string(40000, 'a'));
  files.WriteHostFile("X.GIF", std::string(90000, 'x'));
  BuildCatalogue(
      {{"Area", {"A.GIF", "B.GIF", "..\\..\\X.GIF", "SUB\\X.GIF", "C:X.GIF", "/X.GIF"}}});
  TagList.TagCapacity = 8;
  for (uint16_t i = 1; i <= 6; ++i) AddTag(i);
  files.WriteHostFile("PICS/SUB/X.GIF", std::string(90000, 's'));
  files.WriteHostFile("PICS/X.GIF", std::string(90000, 'q'));
  Download("A ");
  EXPECT_TRUE(Shown("Original files size:   39k (6 files)"));
  EXPECT_EQ(copies, std::vector<std::string>{"A.GIF"});
  for (const char* name : {"A.GIF", "B.GIF", "..\\..\\X.GIF", "SUB\\X.GIF", "C:X.GIF", "/X.GIF"}) {
    EXPECT_TRUE(Shown("Reading \"" + std::string(name) + "\"")) << name;
  }
  EXPECT_TRUE(Shown("\"B.GIF\" could not be copied, its place is marked"));
  EXPECT_EQ(Log(), (std::vector<std::string>{" + A.GIF", " + B.GIF", " ! B.GIF could not be copied",
                                             " + ..\\..\\X.GIF", " + SUB\\X.GIF", " + C:X.GIF",
                                             " + /X.GIF", " ! Download aborted"}));
  EXPECT_EQ(Read("C:\\X.GIF"), std::string(90000, 'x'));
  // Nothing with no bytes at all: the saving is worked out against 1 byte.
  ReleaseCatalogue();
  BuildCatalogue({{"Area", {"B.GIF"}}});
  TagList = TagListRecord{};
  AddTag(1);
  fossil.sent.clear();
  converter_output = 500;
  Download("A ");
  EXPECT_TRUE(Shown("Original files size:    0k (1 files)"));
  EXPECT_TRUE(Shown("    Previewing size:    0k (Saving 0%)"));
}

// A disk that fails under the copies (a write error), or has no room for one: the pictures
// stay as they were, no file is left open, the caller is told which picture's place is
// marked, and the preview goes on with what could be copied.
TEST_F(PreviewTest, CopiesOverAFailingDiskLoseNothing) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "disk full" : "write error");
    FakeFiles disk;
    const std::string a(5000, 'a'), b(3000, 'b');
    UseDisk(disk, {{"A.GIF", a}, {"B.GIF", b}});
    if (full) {
      disk.free_bytes = 4000;  // room for B.GIF, the log lines and the command file only
    } else {
      disk.Fail(FakeFiles::Op::Write, platform::kDosWriteFault, std::string(kWork) + "\\A.GIF");
    }
    runner.runs.clear();
    copies.clear();
    fossil.sent.clear();
    Download("Z ");
    EXPECT_EQ(disk.Contents("PICS/A.GIF"), a);
    EXPECT_EQ(disk.Contents("PICS/B.GIF"), b);
    EXPECT_EQ(disk.OpenHandles(), 0u);
    EXPECT_TRUE(Shown(full ? "\"A.GIF\" does not fit on the work disk, its place is marked"
                           : "\"A.GIF\" could not be copied, its place is marked"));
    EXPECT_TRUE(Shown("Creating preview graphic file"));
    EXPECT_EQ(copies, std::vector<std::string>{"B.GIF"});  // what the converter found
    EXPECT_TRUE(Shown("Transfer completed"));
    platform::TheMachine().files = &files;
  }
}

// Only files are copied, up to a limit the sysop can set (64 MB unless set): a picture that
// is refused keeps its place as an empty file, which the arranger marks as unreadable, and
// the caller is told.
TEST_F(PreviewTest, PicturesThatAreNoFilesOrTooLargeKeepAMarkedPlace) {
  const struct {
    const char* limit;  // TORBAN_PICTURE_LIMIT, in megabytes
    std::size_t size;   // of B.GIF
    const char* refused;
  } cases[] = {
      {nullptr, 2 << 20, nullptr}, {"1", (1 << 20) + 1, "is too large"},
      {"1", 1 << 20, nullptr},     {"abc", 2 << 20, nullptr},  // not a number: 64
      {"-3", 2 << 20, nullptr},    {"99999", 2 << 20, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit ? c.limit : "unset");
    FakeFiles disk;
    UseDisk(disk, {{"A.GIF", "a"}, {"B.GIF", std::string(c.size, 'b')}, {"ZERO.GIF", ""}});
    disk.PutDevice("PICS/ZERO.GIF");  // a link to /dev/zero opens as such
    if (c.limit) disk.environment["TORBAN_PICTURE_LIMIT"] = c.limit;
    copies.clear();
    Download("Z ");
    EXPECT_TRUE(Shown("\"ZERO.GIF\" is not a picture file, its place is marked"));
    std::vector<std::string> found = {"A.GIF"};
    if (c.refused)
      EXPECT_TRUE(Shown("\"B.GIF\" " + std::string(c.refused) + ", its place is marked"));
    else
      found.push_back("B.GIF");
    EXPECT_EQ(copies, found);
    EXPECT_TRUE(Shown("Transfer completed"));
    EXPECT_EQ(disk.OpenHandles(), 0u);
    platform::TheMachine().files = &files;
  }
}

TEST(EstimateTransferSeconds, FactorAndRate) {
  const struct {
    int32_t baud;
    uint32_t size;
    uint32_t seconds;
  } cases[] = {
      {0, 45600, 0},        {-2400, 45600, 0},         {2400, 45600, 200},
      {2400, 227, 0},       {4800, 4560, 10},          {9600, 10560, 10},
      {14400, 15840, 10},   {9599, 9110, 10},          {1, 7, 7},
      {10, 1000, 1000},     {11, 1000, 1000},          {12, 1000, 1000},
      {115200, 126720, 10}, {2000000000, 1u << 31, 9},
  };
  for (const auto& c : cases) {
    door::DoorSession.BaudRate = c.baud;
    EXPECT_EQ(EstimateTransferSeconds(c.size), c.seconds) << c.baud << " " << c.size;
  }
  door::DoorSession = door::DoorSessionRecord{};
}

TEST_F(PreviewTest, TimeCheckCountsWholeMinutes) {
  door::DoorSession.BaudRate = 2400;
  converter_output = 45600;
  Pictures({{"A.GIF", 50000}});
  door::DoorSession.MinutesLeft = 3;
  Download("A ");
  EXPECT_TRUE(Shown("   Downloading time:  3:20 (Approximate)"));
  EXPECT_TRUE(Shown("Select your download protocol (X)modem, (Y)modem, (Z)modem or (A)bort"));
  EXPECT_EQ(PreviewCounter, 1);

  fossil.sent.clear();
  door::DoorSession.MinutesLeft = 2;
  Download(" ");
  EXPECT_TRUE(Shown("Sorry, you do not have enough time to download this preview."));
  EXPECT_TRUE(Shown("Press any key to continue"));
  EXPECT_FALSE(Shown("Select your download protocol (X)modem, (Y)modem, (Z)modem or (A)bort"));
  EXPECT_EQ(PreviewCounter, 1);
  EXPECT_EQ(TagList.TagCount, 1);
  EXPECT_FALSE(Read(std::string(kWork) + "\\ZEMBRL00.GIF").empty());
  EXPECT_EQ(Log(), (std::vector<std::string>{" + A.GIF", " ! Download aborted", " + A.GIF"}));
  EXPECT_EQ(runner.runs.size(), 2u);  // the converter twice, no driver
}

TEST_F(PreviewTest, SixelCallerViewsThePreviewOnScreenAndKeepsItsTags) {
  constexpr char kChoice[] =
      "Select your download protocol (X)modem, (Y)modem, (Z)modem or (A)bort";
  converter_gif = QuadrantGif(64, 48);
  Pictures({{"A.GIF", 100}, {"B.GIF", 100}, {"C.GIF", 100}});
  door::DoorSession.CallerSixel = true;
  Download("V ");
  EXPECT_TRUE(Shown(kChoice));
  EXPECT_TRUE(Shown("or (V)iew the preview on your screen"));
  const std::string& sent = fossil.sent;
  const std::size_t picture = sent.find("\033P");
  ASSERT_NE(picture, std::string::npos);
  EXPECT_LT(sent.rfind("\033[2J", picture), picture);                    // on a cleared screen
  EXPECT_NE(sent.find("\033\\\033[25;1H", picture), std::string::npos);  // prompt on row 25
  EXPECT_NE(Screen().find(" * The caller is viewing the preview on screen"), std::string::npos);
  EXPECT_EQ(Screen().find("\033P"), std::string::npos);  // the sysop's screen gets no sixel
  EXPECT_EQ(TagList.TagCount, 3);
  EXPECT_EQ(runner.runs.size(), 1u);  // the converter alone
  EXPECT_EQ(Log().back(), " ! Viewed on screen");
  // The sheet fits the default 80x25 screen as it is: it is not enlarged.
  EXPECT_NE(sent.find("\"1;1;64;48", picture), std::string::npos);
}

TEST_F(PreviewTest, AViewThatFailsLeavesTheTransfers) {
  Pictures({{"A.GIF", 100}});
  door::DoorSession.CallerSixel = true;  // the converter's output is no GIF
  Download("VVA ");
  EXPECT_TRUE(Shown("The preview cannot be shown on screen"));
  EXPECT_TRUE(Shown("Transfer aborted"));
  EXPECT_EQ(fossil.sent.find("\033P"), std::string::npos);
  EXPECT_EQ(Log(), (std::vector<std::string>{" + A.GIF", " ! Error viewing on screen",
                                             " ! Download aborted"}));

  // Without sixel the choice is today's: no view offered, "V" is no answer.
  fossil.sent.clear();
  door::DoorSession.CallerSixel = false;
  converter_gif = QuadrantGif(64, 48);
  Download("VA ");
  EXPECT_FALSE(Shown("or (V)iew the preview on your screen"));
  EXPECT_EQ(fossil.sent.find("\033P"), std::string::npos);
  EXPECT_EQ(Log().back(), " ! Download aborted");
}

TEST_F(PreviewTest, LocalSessionEstimatesNothing) {
  door::DoorSession.BaudRate = 0;
  converter_output = 4000000;
  door::DoorSession.MinutesLeft = 1;
  Pictures({{"A.GIF", 100}});
  Download("\r ");
  EXPECT_NE(Screen().find(" \xFE    Downloading time:  0:00 (Approximate)\n"), std::string::npos)
      << Screen();
  EXPECT_EQ(PreviewCounter, 1);
}

TEST_F(PreviewTest, CounterWrapsAfterNinetyNine) {
  Pictures({{"A.GIF", 100}});
  const struct {
    uint8_t before;
    uint8_t after;
    const char* name;
  } cases[] = {{0, 1, "TORBAN01.GIF"},
               {9, 10, "TORBAN10.GIF"},
               {98, 99, "TORBAN99.GIF"},
               {99, 1, "TORBAN01.GIF"},
               {200, 1, "TORBAN01.GIF"}};
  for (const auto& c : cases) {
    PreviewCounter = c.before;
    Download("Z ");
    EXPECT_EQ(PreviewCounter, c.after);
    EXPECT_TRUE(LastCommand().ends_with(std::string(kWork) + "\\" + c.name)) << LastCommand();
    // The work directory holds the preview alone.
    EXPECT_FALSE(Read(std::string(kWork) + "\\" + c.name).empty());
    EXPECT_TRUE(Read(std::string(kWork) + "\\A.GIF").empty());
    EXPECT_TRUE(Read(std::string(kWork) + "\\ZEMBRAL.CMD").empty());
    AddTag(1);
  }
}

TEST_F(PreviewTest, PreviewThatCannotBeRenamedGoesOutUnderTheConverterName) {
  Pictures({{"A.GIF", 100}});
  PreviewCounter = 0;
  // A directory of the preview's numbered name makes the rename fail.
  runner.child = [this](FakeMemory&) {
    Child();
    if (runner.runs.back().program.ends_with("ZEMBRAL.EXE")) {
      std::filesystem::create_directory(files.HostPath(std::string(kWork) + "\\TORBAN01.GIF"));
    }
  };
  Download("Z ");
  EXPECT_TRUE(LastCommand().ends_with(std::string(kWork) + "\\ZEMBRL00.GIF")) << LastCommand();
  EXPECT_EQ(TagList.TagCount, 0);  // delivered: the tags are spent
  EXPECT_FALSE(Read(std::string(kWork) + "\\ZEMBRL00.GIF").empty());
  EXPECT_TRUE(Read(std::string(kWork) + "\\A.GIF").empty());  // the copies are gone all the same
}

TEST_F(PreviewTest, DefaultDriverLines) {
  Pictures({{"A.GIF", 100}});
  const struct {
    char key;
    const char* dszport;
    int16_t port;
    const char* selected;
    const char* line;
  } cases[] = {
      {'X', "", 0, "Xmodem selected", "DSZ port 1 sx "},
      {'y', "", 0, "Ymodem selected", "DSZ port 1 sb "},
      {'Z', "", 0, "Zmodem selected", "DSZ port 1 sz "},
      {'Z', "", 1, "Zmodem selected", "DSZ port 2 sz "},
      {'X', "1", 0, "Xmodem selected", "DSZ sx "},
      {'Y', "1", 0, "Ymodem selected", "DSZ sb "},
  };
  for (const auto& c : cases) {
    PreviewCounter = 0;
    fossil.sent.clear();
    files.environment["DSZPORT"] = c.dszport;
    door::DoorSession.PortIndex = c.port;
    Download(std::string("q") + c.key + " ");  // other keys are passed over
    EXPECT_EQ(LastCommand(), c.line + std::string(kPreview1));
    EXPECT_TRUE(Shown(c.selected)) << c.selected;
    EXPECT_TRUE(Shown("Prepare to receive now, or press Ctrl-X to abort."));
    EXPECT_TRUE(Shown("Transfer completed"));
    EXPECT_EQ(TagList.TagCount, 0);
    AddTag(1);
  }
}

TEST_F(PreviewTest, ConfiguredLines) {
  Pictures({{"A.GIF", 100}});
  files.WriteHostFile("BIN/SZ", "#!");
  const struct {
    const char* configured;
    const char* line;
  } cases[] = {
      {"DSZ port *P sz *F", "DSZ port 1 sz C:\\DOOR\\$T$1.WRK\\TORBAN01.GIF"},
      {"   DSZ sz  ", "DSZ sz C:\\DOOR\\$T$1.WRK\\TORBAN01.GIF"},
      {"DSZ *f -q", "DSZ C:\\DOOR\\$T$1.WRK\\TORBAN01.GIF -q"},
      {"DSZ *F *F", "DSZ C:\\DOOR\\$T$1.WRK\\TORBAN01.GIF *F"},
      {"DSZ b*B n*N", "DSZ b38400 n0 C:\\DOOR\\$T$1.WRK\\TORBAN01.GIF"},
      // The program word is completed from PATH when it is there as written.
      {"sz -q -b", "C:\\BIN\\sz -q -b C:\\DOOR\\$T$1.WRK\\TORBAN01.GIF"},
  };
  for (const auto& c : cases) {
    PreviewCounter = 0;
    ZmodemCommand = c.configured;
    Download("Z ");
    EXPECT_EQ(LastCommand(), c.line) << c.configured;
    AddTag(1);
  }
}

// The caller's name reaches the transfer program as one argument each, whatever it holds:
// blanks, a "*F" of its own, a leading "-"; the preview goes where the sysop put "*F".
TEST_F(PreviewTest, ACallersNameStaysOneArgumentOfTheTransferLine) {
  Pictures({{"A.GIF", 100}});
  door::DoorSession.FirstName = "Mary *F Ann";
  door::DoorSession.LastName = "-x";
  ZmodemCommand = "DSZ *1 *2 sz *F";
  Download("Z ");
  const std::string line = LastCommand();
  EXPECT_EQ(line, std::string("DSZ \"Mary _F Ann\" _x sz ") + kPreview1);
  // Split as the host's execute splits it.
  platform::host::HostMemory host_memory(files);
  platform::host::HostRunner host(host_memory, files);
  EXPECT_EQ(host.Arguments(line.substr(line.find(' ') + 1)),
            (std::vector<std::string>{"Mary _F Ann", "_x", "sz", files.HostPath(kPreview1)}));
}

TEST(AddPreviewPath, FirstMarkerOrAppended) {
  const struct {
    const char* line;
    const char* result;
  } cases[] = {
      {"DSZ port 1 sz *F", "DSZ port 1 sz P"},
      {"DSZ *f x", "DSZ P x"},
      {"a*Fb*F", "aPb*F"},
      {"DSZ sz", "DSZ sz P"},
      {"", " P"},
      {"Sz *F X", "Sz P X"},
      {"DSZ *", "DSZ * P"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddPreviewPath(c.line, "P"), c.result) << c.line;
}

TEST_F(PreviewTest, LocalDestinations) {
  door::DoorSession.BaudRate = 0;
  files.WriteHostFile("PICS/KEEP", "");
  Pictures({{"A.GIF", 100}});
  const struct {
    const char* typed;
    const char* copy;  // where the preview must be, or null
    const char* notice;
    const char* log;
    int tags_after;
    const char* why;  // a failure's reason, on the screen and in the log's last line
  } cases[] = {
      {"c:\\pics", "C:\\PICS\\TORBAN01.GIF", "Move completed", " ! Local transfer completed", 0,
       nullptr},
      {"C:\\PICS\\", "C:\\PICS\\TORBAN01.GIF", "Move completed", " ! Local transfer completed", 0,
       nullptr},
      {"", nullptr, "Download aborted", " ! Local transfer aborted", 1, nullptr},
      {"C:\\NOPE", nullptr, "Move failed", " ! Local transfer failed", 1,
       "NOPE: no such directory"},
      {"C:\\PICS\\KEEP", nullptr, "Move failed", " ! Local transfer failed", 1,
       "KEEP: is not a directory"},
  };
  for (const auto& c : cases) {
    files.WriteHostFile("PICS/TORBAN01.GIF", "");
    PreviewCounter = 0;
    Download(std::string(c.typed) + "\r ");
    const std::string screen = Screen();
    EXPECT_NE(screen.find("\n   Destination directory:"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" \xFE " + std::string(c.notice) + "\n"), std::string::npos)
        << c.typed << "\n"
        << screen;
    const std::vector<std::string> log = Log();
    if (c.why == nullptr) {
      EXPECT_EQ(log.back(), c.log) << c.typed;
    } else {
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], c.log) << c.typed;
      EXPECT_TRUE(log.back().starts_with(" ! ") && log.back().ends_with(c.why)) << log.back();
      EXPECT_NE(screen.find(c.why + std::string("\n")), std::string::npos) << screen;
    }
    EXPECT_EQ(TagList.TagCount, c.tags_after) << c.typed;
    if (c.copy != nullptr) {
      EXPECT_EQ(Read(c.copy), Read(kPreview1)) << c.typed;
    }
    EXPECT_EQ(fossil.sent, "");  // a local session sends nothing
    if (TagList.TagCount == 0) AddTag(1);
  }
}

TEST_F(PreviewTest, FailuresKeepTheTags) {
  Pictures({{"A.GIF", 100}});
  door::DoorSession.SwapOptions = 599;  // swapped: the children's exit codes count
  const struct {
    const char* what;
    int output;
    uint16_t converter, execute_error, driver;
    const char* keys;
    const char* notice;
    const char* log;     // the line after " + A.GIF"
    const char* said;    // what the failing program wrote on its error output
    const char* reason;  // the log's line after that, which says why; null for none
    int runs;
  } cases[] = {
      {"converter ends with 1", 30000, 1, 0, 0, " ", "Error running converter, report to sysop",
       " ! Error running converter", "", " ! C:\\DOOR\\ZEMBRAL.EXE ended with exit code 1", 1},
      {"converter says why", 30000, 2, 0, 0, " ", "Error running converter, report to sysop",
       " ! Error running converter", "background ..\\TORBAN.GIF not found",
       " ! C:\\DOOR\\ZEMBRAL.EXE: background ..\\TORBAN.GIF not found", 1},
      {"converter writes nothing", -1, 0, 0, 0, " ", "Error running converter, report to sysop",
       " ! Error running converter", "", " ! ZEMBRAL.EXE wrote no ZEMBRL00.GIF", 1},
      {"driver ends with 3", 30000, 0, 0, 3, "X ", "Error in transfer", " ! Error in download", "",
       " ! DSZ ended with exit code 3", 2},
      {"caller aborts", 30000, 0, 0, 0, "A ", "Transfer aborted", " ! Download aborted", "",
       nullptr, 1},
  };
  for (const auto& c : cases) {
    runner.runs.clear();
    fossil.sent.clear();
    files.WriteHostFile("DOOR/TORBAN.LOG", "");
    converter_output = c.output;
    converter_code = c.converter;
    driver_code = c.driver;
    runner.error_text = c.said;
    Download(c.keys);
    EXPECT_TRUE(Shown(c.notice)) << c.what;
    EXPECT_TRUE(Shown("Press any key to continue")) << c.what;
    std::vector<std::string> log{" + A.GIF", c.log};
    if (c.reason != nullptr) log.push_back(c.reason);
    EXPECT_EQ(Log(), log) << c.what;
    EXPECT_EQ(TagList.TagCount, 1) << c.what;
    EXPECT_EQ(static_cast<int>(runner.runs.size()), c.runs) << c.what;
  }
  runner.error_text.clear();
  // A driver that cannot be started at all.
  door::DoorSession.SwapOptions = 0;
  runner.runs.clear();
  files.WriteHostFile("DOOR/TORBAN.LOG", "");
  converter_code = 0;
  Download("Z ");
  EXPECT_EQ(Log(), (std::vector<std::string>{" + A.GIF", " ! Download completed"}));
  AddTag(1);
  files.WriteHostFile("DOOR/TORBAN.LOG", "");
  fossil.sent.clear();
  int run = 0;
  runner.child = [&](FakeMemory&) {
    Child();
    if (++run == 1) runner.execute_error = 2;  // the converter runs, the driver is not found
  };
  Download("Z  ");  // the start failure's report waits, and what was typed then is purged
  runner.execute_error = 0;
  EXPECT_TRUE(Shown("Error in transfer"));
  EXPECT_EQ(Log(), (std::vector<std::string>{" + A.GIF", " ! Error in download",
                                             " ! DSZ: not found along PATH"}));
  EXPECT_EQ(TagList.TagCount, 1);
}

TEST_F(PreviewTest, CommandFileThatCannotBeWritten) {
  Pictures({{"A.GIF", 100}});
  files.deny_only = "ZEMBRAL.CMD";
  files.deny_opens = 1000;
  Download(" ");
  EXPECT_TRUE(Shown("Could not write command file, report to sysop"));
  EXPECT_FALSE(Shown("Press any key to continue"));
  EXPECT_EQ(Log(), std::vector<std::string>{" + A.GIF"});
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_EQ(TagList.TagCount, 1);
}

TEST_F(PreviewTest, WorkDirectoryThatCannotBeMadeEndsTheDoor) {
  Pictures({{"A.GIF", 100}});
  WorkDirectory = "C:\\NONE\\$T$1.WRK";
  try {
    DownloadPreview();
    ADD_FAILURE() << "the door went on";
  } catch (const ProcessExit&) {
  }
  EXPECT_NE(fossil.sent.find("Internal work directory error"), std::string::npos);
  EXPECT_EQ(Log(), std::vector<std::string>{" ! Error in work directory creation"});
}

TEST_F(PreviewTest, CompletedTransferLogsInOrder) {
  Pictures({{"C.GIF", 10}, {"A.GIF", 20}, {"B.GIF", 30}});
  Download("Z ");
  EXPECT_EQ(Log(), (std::vector<std::string>{" + C.GIF", " + A.GIF", " + B.GIF",
                                             " ! Download completed"}));
  EXPECT_EQ(TagList.TagCount, 0);
  const std::vector<std::string> lines = CallerLines();
  // The last screen: the title again, then the outcome and the key wait.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 2], " \xFE Transfer completed");
  EXPECT_EQ(lines.back(), " \xFE Press any key to continue");
}

}  // namespace

}  // namespace app
