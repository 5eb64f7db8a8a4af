// SPDX-License-Identifier: GPL-3.0-or-later
// The built zembral run as the door runs it: in a work directory holding the pictures and
// ZEMBRAL.CMD, with "*.GIF ..\TORBAN.GIF", standard output captured to prove it stays empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "zembral/gif_reader.h"
#include "zembral/layout.h"
#include "zembral/tests/gif_fixtures.h"

namespace zembral {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::SolidGif;
using testing::WriteBytes;

// Runs the real program through the shell and judges it by its exit code, its two output streams
// and the preview it leaves behind. Each test fills the work directory with pictures and a command
// file, calls Run, and then decodes ZEMBRL00.GIF with Preview, so the files have to be written
// before Run. Expected positions come from the same layout functions that the unit tests check,
// and colours are sampled at the middle of a picture or cell.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

class ZembralRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dollar signs are why Run puts the path in single quotes: the shell would expand them
    // otherwise.
    work_ = root_.path() / "$T$01234.WRK";
    fs::create_directories(work_);
    // A copy, so a test may delete or replace the background without touching the source file.
    fs::copy_file(ZEMBRAL_BACKGROUND, root_.path() / "TORBAN.GIF");
  }

  void Commands(const std::string& text) {
    // Binary mode keeps the line ends exactly as each test spells them. The temporary stream
    // closes at the end of the statement, so the text is on disk before Run starts.
    std::ofstream(work_ / "ZEMBRAL.CMD", std::ios::binary) << text;
  }

  // The inner single quotes stop the shell from expanding the asterisk or eating the backslash, so
  // the program gets the pattern and the DOS path as written.
  Result Run(const std::string& arguments = "'*.GIF' '..\\TORBAN.GIF'",
             const std::string& environment = "") {
    // The redirections are relative to the work directory, so out, err and rc land in its parent.
    // The status of the whole line is that of the final echo; the program's own exit code is read
    // from rc.
    std::string command = "cd '" + work_.string() + "' && " + environment + " '" + ZEMBRAL_BINARY +
                          "' " + arguments + " >../out 2>../err; echo $? >../rc";
    EXPECT_EQ(std::system(command.c_str()), 0);
    Result r;
    // If rc cannot be opened, exit_code keeps its -1 and matches no expected code.
    std::ifstream(root_.path() / "rc") >> r.exit_code;
    std::stringstream out, err;
    out << std::ifstream(root_.path() / "out").rdbuf();
    err << std::ifstream(root_.path() / "err").rdbuf();
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  RgbaImage Preview(GifStatus expected = GifStatus::kOk) {
    std::ifstream in(work_ / "ZEMBRL00.GIF", std::ios::binary);
    RgbaImage image;
    // EXPECT rather than ASSERT, because gtest's fatal asserts need a function that returns void.
    EXPECT_EQ(GifReader::ReadImage(in, {}, image), expected);
    return image;
  }

  // gtest builds a new fixture object for each test, so no files carry over from one test to the
  // next.
  testing::TempDir root_;
  fs::path work_;
};

// The leading 2 selects the 2 by 2 grid that the pixel checks rely on.
constexpr char kThreeMode[] = "2ARRANGE\r\nREDRAW\r\nWRITE\r\nESC\r\n";

TEST_F(ZembralRunTest, ArrangesPicturesInNameOrderOnTheBackground) {
  // Sorting by raw bytes would put b.gif after C.GIF. The expected order A, b, C therefore shows
  // that case is ignored, in the sorting as well as in matching *.GIF.
  WriteBytes(work_ / "b.gif", SolidGif(60, 40, Rgb{0, 220, 0}));
  WriteBytes(work_ / "A.GIF", SolidGif(50, 80, Rgb{220, 0, 0}));
  WriteBytes(work_ / "C.GIF", SolidGif(300, 300, Rgb{0, 0, 220}));
  Commands(kThreeMode);
  Result r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  RgbaImage preview = Preview();
  ASSERT_EQ(preview.width, 640);  // the background's size
  ASSERT_EQ(preview.height, 480);
  const std::pair<int, int> sizes[] = {{50, 80}, {60, 40}, {300, 300}};
  const Rgb colours[] = {{220, 0, 0}, {0, 220, 0}, {0, 0, 220}};
  for (int cell = 0; cell < 3; ++cell) {
    // The last argument is the length of the name: A.GIF, b.gif and C.GIF have five characters
    // each.
    CellLayout l = LayOutCell(640, 480, {2, 2}, cell, sizes[cell].first, sizes[cell].second, 5);
    const uint8_t* p = preview.At(l.picture.x + l.picture.w / 2, l.picture.y + l.picture.h / 2);
    // The allowance of 8 leaves room for colours that shift when everything has to fit a GIF
    // palette of at most 256 entries.
    EXPECT_NEAR(p[0], colours[cell].r, 8) << cell;
    EXPECT_NEAR(p[1], colours[cell].g, 8) << cell;
    EXPECT_NEAR(p[2], colours[cell].b, 8) << cell;
  }
}

TEST_F(ZembralRunTest, BrokenAndMissingPicturesStillGiveAPreview) {
  WriteBytes(work_ / "EMPTY.GIF", {});
  WriteBytes(work_ / "JUNK.GIF", std::vector<uint8_t>(3000, 0xa5));
  std::vector<uint8_t> cut = SolidGif(100, 100, Rgb{90, 90, 90});
  cut.resize(cut.size() / 2);
  WriteBytes(work_ / "CUT.GIF", cut);
  Commands("3ARRANGE\r\nREDRAW\r\nWRITE\r\nESC\r\n");
  // A name given plainly that does not exist gets its marked cell too.
  Result r = Run("'*.GIF' 'NOTHERE.GIF' '..\\TORBAN.GIF'");
  // A bad picture does not fail the run, whereas a bad background does, with exit code 2 in the
  // failure cases below.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Preview().width, 640);
}

TEST_F(ZembralRunTest, NoPicturesGiveTheBackground) {
  Commands(kThreeMode);
  Result r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(root_.path() / "TORBAN.GIF", std::ios::binary);
  RgbaImage background;
  ASSERT_EQ(GifReader::ReadImage(in, {}, background), GifStatus::kOk);
  // With nothing arranged the pixels must match the background exactly, with no allowance for
  // colour shifts.
  EXPECT_EQ(Preview().pixels, background.pixels);
}

TEST_F(ZembralRunTest, AnyBackgroundSetsTheCanvasSize) {
  // The replacement has a lower-case name while Run still asks for TORBAN.GIF, so the lookup has
  // to ignore case here too.
  fs::remove(root_.path() / "TORBAN.GIF");
  WriteBytes(root_.path() / "torban.gif", SolidGif(320, 200, Rgb{5, 5, 60}));
  WriteBytes(work_ / "A.GIF", SolidGif(10, 10, Rgb{200, 200, 0}));
  // This matches *.GIF and sorts after A.GIF, so if it were arranged it would fill cell 1 with
  // magenta.
  WriteBytes(work_ / "ZEMBRL00.GIF", SolidGif(10, 10, Rgb{255, 0, 255}));  // an old output
  // Lower-case commands with bare line feeds must work as well; the 4 selects the 6 by 5 grid used
  // below.
  Commands("4arrange\nredraw\nwrite\nesc\n");
  Result r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  RgbaImage preview = Preview();
  EXPECT_EQ(preview.width, 320);
  EXPECT_EQ(preview.height, 200);
  // The old output was replaced, not arranged: cell 1 shows the background.
  Rect second = CellRect(320, 200, {6, 5}, 1);
  const uint8_t* p = preview.At(second.x + second.w / 2, second.y + second.h / 2);
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[2], 60);
}

TEST_F(ZembralRunTest, FailuresExitNonZeroWithOneLineOnStandardError) {
  // Exit code 1 stands for a missing or unusable command file or too few arguments, 2 for a
  // background that cannot be read.
  struct Case {
    const char* commands;  // nullptr: no command file
    const char* arguments;
    int exit_code;
  } cases[] = {
      {nullptr, "'*.GIF' '..\\TORBAN.GIF'", 1},
      {"3ARRANGE\r\nREDRAW\r\nPRINT\r\nESC\r\n", "'*.GIF' '..\\TORBAN.GIF'", 1},
      {"REDRAW\r\nWRITE\r\nESC\r\n", "'*.GIF' '..\\TORBAN.GIF'", 1},
      {kThreeMode, "'*.GIF'", 1},
      {kThreeMode, "'*.GIF' '..\\NOSUCH.GIF'", 2},
      {kThreeMode, "'*.GIF' 'A.GIF'", 2},  // a background that is no GIF
  };
  WriteBytes(work_ / "A.GIF", {'n', 'o', 't', ' ', 'a', ' ', 'G', 'I', 'F'});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commands ? c.commands : "(none)") + " " + c.arguments);
    // The cases share one directory, so the previous case's commands must go first; removing a
    // file that is not there is no error.
    fs::remove(work_ / "ZEMBRAL.CMD");
    if (c.commands) Commands(c.commands);
    Result r = Run(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind with position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(r.err.rfind("zembral: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(work_ / "ZEMBRL00.GIF"));
  }
}

// A photograph-like picture: a smooth ramp through 256 colours with a little grain.
std::vector<uint8_t> RampGif(int width, int height, int seed) {
  testing::FixtureGif gif;
  gif.width = width;
  gif.height = height;
  // Red rises, green falls at half the speed and blue wraps round, shifted by the seed. With seed
  // 1, entry 100 is red 100, green 205 and blue 540 % 256 = 28.
  for (int i = 0; i < 256; ++i)
    gif.global_map.push_back(Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i / 2),
                                 static_cast<uint8_t>((i * 5 + seed * 40) % 256)});
  testing::FixtureFrame frame;
  frame.width = width;
  frame.height = height;
  uint32_t noise = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps at 32 bits by definition, so a seed gives the same grain
      // everywhere. The shift by 29 below keeps the top three bits, a value from 0 to 7.
      noise = noise * 1103515245u + 12345u;
      frame.indices.push_back(static_cast<uint8_t>(std::clamp(
          (x * 255 / width + y * 128 / height) / 2 + static_cast<int>(noise >> 29), 0, 255)));
    }
  gif.frames.push_back(frame);
  return testing::MakeGif(gif);
}

TEST_F(ZembralRunTest, TheBudgetSettingLimitsThePreviewsSize) {
  for (int i = 0; i < 3; ++i)
    WriteBytes(work_ / ("R" + std::to_string(i) + ".GIF"), RampGif(400, 300, i + 1));
  Commands(kThreeMode);
  ASSERT_EQ(Run().exit_code, 0);
  // Read now, because each later run overwrites the same file.
  const std::vector<uint8_t> standard = ReadBytes(work_ / "ZEMBRL00.GIF");
  ASSERT_LE(standard.size(), 100u * 1024);
  struct Case {
    const char* setting;
    size_t most;          // bytes; 0: the standard preview exactly
    const char* warning;  // on standard error
  };
  // Sizes of 20 and 100 are obeyed in units of 1024 bytes. An empty setting counts as none, and 7,
  // 500 and 20k are refused with a warning, yet the run still succeeds with the standard preview.
  for (const Case& c : {Case{"ZEMBRAL_BUDGET=20", 20 * 1024, ""},
                        Case{"ZEMBRAL_BUDGET=100", 100 * 1024, ""}, Case{"ZEMBRAL_BUDGET=", 0, ""},
                        Case{"ZEMBRAL_BUDGET=7", 0, "ZEMBRAL_BUDGET=7 is not a size"},
                        Case{"ZEMBRAL_BUDGET=500", 0, "ZEMBRAL_BUDGET=500 is not a size"},
                        Case{"ZEMBRAL_BUDGET=20k", 0, "ZEMBRAL_BUDGET=20k is not a size"}}) {
    SCOPED_TRACE(c.setting);
    // Placed before the program's name, the assignment holds for that one command only.
    Result r = Run("'*.GIF' '..\\TORBAN.GIF'", c.setting);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    // An empty warning is found in any text, so the check below has to demand silence separately.
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    if (*c.warning == 0) {
      EXPECT_EQ(r.err, "");
    }
    std::vector<uint8_t> preview = ReadBytes(work_ / "ZEMBRL00.GIF");
    if (c.most == 0) {
      EXPECT_EQ(preview, standard);
    } else {
      EXPECT_LE(preview.size(), c.most);
      // For a budget of 20 the preview must be larger than 15360 and at most 20480 bytes.
      EXPECT_GT(preview.size(), c.most * 3 / 4);  // the budget is used, not wasted
      // The budget must not be met by shrinking the canvas.
      EXPECT_EQ(Preview().width, 640);
    }
  }
}

}  // namespace
}  // namespace zembral
