// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up questions to the caller's terminal and what its answers set.
#include "door/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/port.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

TEST(TerminalReplies, FindsEachAnswerAndKeepsTheRest) {
  const TerminalReplies r = ParseTerminalReplies(
      "a\033[12;2R\033[4;768;1024t\033[A\033[8;24;80t\033[?2;0;480;325S"
      "\033[?63;1;2;4;22cz");
  ASSERT_EQ(r.cursor_reports.size(), 1u);
  EXPECT_EQ(r.cursor_reports[0].row, 12);
  EXPECT_EQ(r.cursor_reports[0].column, 2);
  EXPECT_TRUE(r.attributes);
  EXPECT_TRUE(r.sixel);
  EXPECT_EQ(r.pixel_width, 1024);
  EXPECT_EQ(r.pixel_height, 768);
  EXPECT_EQ(r.rows, 24);
  EXPECT_EQ(r.columns, 80);
  EXPECT_EQ(r.graphics_width, 480);
  EXPECT_EQ(r.graphics_height, 325);
  EXPECT_EQ(r.other, "a\033[Az");

  // Device attributes end the probe in every form terminals answer them; attribute 4 counts
  // only after the terminal's class (or SyncTERM's leading 0); answers cut off stay for the
  // keys.
  const struct {
    const char* bytes;
    bool attributes, sixel;
    const char* other;
  } kCases[] = {
      {"\033[?4;6c", true, false, ""},
      {"\033[?62;1;6c", true, false, ""},
      {"\033[?64;4c", true, true, ""},
      {"\033[?62;4", false, false, "\033[?62;4"},
      {"\033[5;3R\033", false, false, "\033"},
      {"\033[>0;276;0c", true, false, ""},
      {"\033[>4;10;0c", true, false, ""},
      {"\033[=67;84;101;114;109;1;332c", true, false, ""},
      {"\033[=4;1c", true, false, ""},
      {"\033[<0;1;2;3;4;5;6;7c", false, true, ""},
      {"\033[<0;2;3c", false, false, ""},
      {"\033[<4c", false, false, ""},
      {"\033[<0;4c\033[=67;84;101;114;109;1;332c", true, true, ""},
      {"\033[=67;84", false, false, "\033[=67;84"},
  };
  for (const auto& c : kCases) {
    const TerminalReplies cut = ParseTerminalReplies(c.bytes);
    EXPECT_EQ(cut.attributes, c.attributes) << c.bytes + 1;
    EXPECT_EQ(cut.sixel, c.sixel) << c.bytes + 1;
    EXPECT_EQ(cut.other, c.other) << c.bytes + 1;
  }
}

// File services whose environment holds the character-set setting alone.
class CharsetFiles : public FakeFiles {
 public:
  std::string EnvironmentValue(std::string_view name) override {
    return name == "TORBAN_CALLER_CHARSET" ? charset : std::string();
  }
  std::string charset;
};

constexpr char kAbilityProbe[] =
    "\033[s\033[255;255H\033[6n\033[u\033[14t\033[16t\033[18t\033[?2;1;0S\033[<c\033[c";
const std::string kFullProbe = std::string("\r\xC3\xA9\033[6n\r  \r") + kAbilityProbe;

class Probe : public CallerOnFossil {
 protected:
  void SetUp() override {
    CallerOnFossil::SetUp();
    platform::TheMachine().files = &files;
  }
  void TearDown() override {
    platform::TheMachine().files = nullptr;
    CallerOnFossil::TearDown();
  }
  // Runs the probe with these answers waiting; the milliseconds it took on the door's clock.
  uint64_t Run(std::string_view answers) {
    Receive(answers);
    const uint64_t start = clock.TimeOfDayMs();
    ProbeCallerTerminal();
    return clock.TimeOfDayMs() - start;
  }

  CharsetFiles files;
};

TEST_F(Probe, Utf8TerminalWithSixelAnswersEverything) {
  EXPECT_LT(Run("\033[1;2R\033[24;80R\033[4;768;1024t\033[8;24;80t\033[?63;1;4;22c"), 100u);
  EXPECT_EQ(fossil.sent, kFullProbe);
  EXPECT_TRUE(DoorSession.CallerUtf8);
  EXPECT_TRUE(DoorSession.CallerSixel);
  EXPECT_EQ(DoorSession.CallerCellWidth, 1024 / 80);
  EXPECT_EQ(DoorSession.CallerCellHeight, 768 / 24);
  EXPECT_EQ(DoorSession.CallerRows, 24);
  EXPECT_EQ(DoorSession.CallerColumns, 80);
}

TEST_F(Probe, CellSizeFromTheFirstAnswerThatGivesAPlausibleOne) {
  const struct {
    const char* answers;  // before the device attributes
    int cell_width, cell_height, graphics_width, graphics_height;
  } kCases[] = {
      {"", 0, 0, 0, 0},                                         // nothing told
      {"\033[4;400;800t", 10, 16, 0, 0},                        // text area over 80x25
      {"\033[6;22;10t", 10, 22, 0, 0},                          // mlterm: the cell itself
      {"\033[6;13;6t\033[4;400;800t", 10, 16, 0, 0},            // the text area comes first
      {"\033[?2;0;480;325S", 6, 13, 480, 325},                  // xterm: its text area
      {"\033[?2;0;640;400S", 8, 16, 640, 400},                  // SyncTERM: its screen
      {"\033[6;13;6t\033[?2;0;1000;1000S", 6, 13, 1000, 1000},  // and a sixel limit
      // Claims no screen makes are passed over.
      {"\033[4;65535;65535t", 0, 0, 0, 0},
      {"\033[4;65535;65535t\033[6;16;8t", 8, 16, 0, 0},
      {"\033[6;0;0t\033[6;300;9t", 0, 0, 0, 0},
      {"\033[4;65535;65535t\033[?2;0;65535;65535S", 0, 0, 65535, 65535},
      {"\033[4;20;20t", 0, 0, 0, 0},  // under a pixel a cell
  };
  for (const auto& c : kCases) {
    DoorSession.CallerCellWidth = DoorSession.CallerCellHeight = 0;
    DoorSession.CallerGraphicsWidth = DoorSession.CallerGraphicsHeight = 0;
    Run(std::string("\033[1;3R") + c.answers + "\033[?63;4c");
    EXPECT_EQ(DoorSession.CallerCellWidth, c.cell_width) << c.answers + 1;
    EXPECT_EQ(DoorSession.CallerCellHeight, c.cell_height) << c.answers + 1;
    EXPECT_EQ(DoorSession.CallerGraphicsWidth, c.graphics_width) << c.answers + 1;
    EXPECT_EQ(DoorSession.CallerGraphicsHeight, c.graphics_height) << c.answers + 1;
    EXPECT_EQ(DoorSession.CallerRows, 25);
  }
}

TEST_F(Probe, CodePage437TerminalMovesTwoColumns) {
  Run("\033[1;3R\033[?62;22c");
  EXPECT_FALSE(DoorSession.CallerUtf8);
  EXPECT_FALSE(DoorSession.CallerSixel);
  EXPECT_EQ(DoorSession.CallerCellWidth, 0);
  EXPECT_EQ(DoorSession.CallerGraphicsWidth, 0);
  EXPECT_EQ(DoorSession.CallerRows, 25);
}

TEST_F(Probe, SyncTermAnswersInItsOwnFormsAndTellsItsSizeByTheCorner) {
  // SyncTERM in its 132x37 mode: no window reports, pixel operations in its own attributes.
  EXPECT_LT(Run("\033[1;3R\033[37;132R\033[?2;0;1056;592S\033[<0;1;2;3;4;5;6;7c"
                "\033[=67;84;101;114;109;1;332c"),
            100u);
  EXPECT_FALSE(DoorSession.CallerUtf8);
  EXPECT_TRUE(DoorSession.CallerSixel);
  EXPECT_EQ(DoorSession.CallerRows, 37);
  EXPECT_EQ(DoorSession.CallerColumns, 132);
  EXPECT_FALSE(KeyWaiting());

  // With the character set given there is no charset report: the first is the corner's.
  files.charset = "cp437";
  Run("\033[50;100R\033[=67;84;101;114;109;1;332c");
  EXPECT_FALSE(DoorSession.CallerSixel);
  EXPECT_EQ(DoorSession.CallerRows, 50);
  EXPECT_EQ(DoorSession.CallerColumns, 100);
  // A window report in cells, where given, is taken before the corner.
  Run("\033[50;100R\033[8;30;90t\033[?62c");
  EXPECT_EQ(DoorSession.CallerRows, 30);
  EXPECT_EQ(DoorSession.CallerColumns, 90);
}

TEST_F(Probe, SilentTerminalIsCodePage437AfterHalfASecond) {
  const uint64_t waited = Run("");
  EXPECT_GE(waited, kProbeWaitMs);
  EXPECT_LT(waited, kProbeWaitMs + 100);
  EXPECT_FALSE(DoorSession.CallerUtf8);
  EXPECT_FALSE(DoorSession.CallerSixel);
  // A cursor report alone still tells the character set, once the wait is over.
  Run("\033[7;2R");
  EXPECT_TRUE(DoorSession.CallerUtf8);
}

TEST_F(Probe, KeysTypedMeanwhileAreKeptAndAnswersAreNot) {
  Run("x\033[1;2R\033[A\033[?62;4cq");
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(GetKey(), '8');
  EXPECT_EQ(GetKey(), 'q');
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(Probe, SettingDecidesTheCharacterSetAndSixelIsStillAsked) {
  for (const char* setting : {"utf8", "UTF-8", "cp437", "CP437"}) {
    files.charset = setting;
    fossil.sent.clear();
    const bool utf8 = setting[0] == 'u' || setting[0] == 'U';
    Run(utf8 ? "\033[1;3R\033[?62;4c" : "\033[1;2R\033[?62;4c");
    EXPECT_EQ(fossil.sent, kAbilityProbe) << setting;
    EXPECT_EQ(DoorSession.CallerUtf8, utf8) << setting;
    EXPECT_TRUE(DoorSession.CallerSixel) << setting;
  }
  // Anything else is told on the sysop's screen and the terminal decides.
  files.charset = "latin1";
  fossil.sent.clear();
  Run("\033[1;2R\033[?62c");
  EXPECT_EQ(fossil.sent, kFullProbe);
  EXPECT_TRUE(DoorSession.CallerUtf8);
  EXPECT_NE(Screen().find("TORBAN_CALLER_CHARSET"), std::string::npos);
}

TEST_F(Probe, AsciiAndLocalSessionsAreNotAsked) {
  DoorSession.GraphicsMode = 1;
  EXPECT_EQ(Run("\033[1;2R\033[?62;4c"), 0u);
  EXPECT_EQ(fossil.sent, "");
  EXPECT_FALSE(DoorSession.CallerUtf8);
  EXPECT_FALSE(DoorSession.CallerSixel);
  files.charset = "utf8";
  Run("");
  EXPECT_TRUE(DoorSession.CallerUtf8);  // as the sysop set it
  EXPECT_EQ(fossil.sent, "");

  DoorSession.GraphicsMode = 2;
  DoorSession.BaudRate = 0;
  files.charset.clear();
  EXPECT_EQ(Run(""), 0u);
  EXPECT_EQ(fossil.sent, "");
}

}  // namespace

}  // namespace door
