// SPDX-License-Identifier: GPL-3.0-or-later
// The preview on the caller's screen: the box it is fitted to, from whatever the terminal
// told, and a view that a key, a stop request or a lost line ends while the picture is on
// its way.
#include "app/screen_view.h"

#include <gtest/gtest.h>

#include <string>

#include "door/screen_io.h"
#include "door/session.h"
#include "platform/exit_codes.h"
#include "tests/fakes/fake_files.h"
#include "tests/unit/app/gif_fixture.h"
#include "tests/unit/door/door_fixture.h"

namespace app {

namespace {

TEST(ViewBox, FitsTheRowsAboveThePromptInWholeBands) {
  const struct {
    int columns, rows, cell_width, cell_height, graphics_width, graphics_height;
    int width, height;
  } kCases[] = {
      {80, 25, 0, 0, 0, 0, 640, 384},    // nothing told: 8x16 cells
      {132, 50, 0, 0, 0, 0, 1056, 780},  // 49 rows of 16, cut to whole bands
      {60, 20, 0, 0, 0, 0, 480, 300},    // 19 rows of 16
      {80, 24, 6, 13, 0, 0, 480, 294},   // xterm's fixed font
      {80, 24, 8, 16, 640, 384, 640, 366},
      {132, 50, 10, 20, 1000, 1000, 1000, 978},  // the terminal's sixel limit
      {80, 25, 8, 0, 0, 0, 640, 384},            // half a cell size is none
      // Claims beyond any screen stay bounded; too small a screen still gets a band.
      {255, 255, 255, 255, 65535, 65535, kMaxViewPixels, kMaxViewPixels - kMaxViewPixels % 6},
      {80, 1, 8, 16, 0, 0, 640, 12},
      {0, 0, 1, 1, 0, 0, 1, 6},
  };
  for (const auto& c : kCases) {
    const ViewBox box = FitViewBox(c.columns, c.rows, c.cell_width, c.cell_height, c.graphics_width,
                                   c.graphics_height);
    EXPECT_EQ(box.width, c.width) << c.columns << "x" << c.rows << " " << c.cell_width;
    EXPECT_EQ(box.height, c.height) << c.columns << "x" << c.rows << " " << c.cell_height;
  }
}

class ScreenView : public CallerOnFossil {
 protected:
  void SetUp() override {
    CallerOnFossil::SetUp();
    platform::TheMachine().files = &files;
    door::DoorSession.MultitaskerKind = 1;  // waits release time slices
    files.Put("PREVIEW.GIF", QuadrantGif(320, 240, true));
  }
  void TearDown() override {
    platform::TheMachine().files = nullptr;
    CallerOnFossil::TearDown();
  }
  // The bytes sent from the picture's start on.
  std::string Picture() const {
    const std::size_t start = fossil.sent.find("\033P");
    return start == std::string::npos ? std::string() : fossil.sent.substr(start);
  }

  FakeFiles files;
};

TEST_F(ScreenView, WholePictureThenThePromptOnTheLastRow) {
  door::DoorSession.CallerRows = 37;
  door::DoorSession.CallerColumns = 132;
  clock.on_slice = [&] { Receive(" "); };  // a key at the prompt
  ASSERT_TRUE(ViewPreviewOnScreen("PREVIEW.GIF"));
  const std::string picture = Picture();
  const std::size_t end = picture.find("\033\\");
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, 4096u * 3) << "the fixture must need several pieces";
  EXPECT_NE(picture.find("\"1;1;320;240"), std::string::npos);  // the sheet's own size
  EXPECT_EQ(picture.find("\033[37;1H", end), end + 2);
  EXPECT_NE(picture.find("Press any key to continue", end), std::string::npos);
  EXPECT_FALSE(door::KeyWaiting());
}

TEST_F(ScreenView, AKeyWhileThePictureIsOnItsWayEndsItAtOnce) {
  // The line takes a piece and then sends slowly: the caller presses a key meanwhile.
  fossil.status = platform::kFossilRoom | platform::kFossilCarrier;
  int slices = 0;
  clock.on_slice = [&] {
    if (++slices == 3) Receive("x");
  };
  ASSERT_TRUE(ViewPreviewOnScreen("PREVIEW.GIF"));
  const std::string picture = Picture();
  const std::size_t end = picture.find("\033\\");
  ASSERT_NE(end, std::string::npos);
  EXPECT_LE(end, 4096u) << "more than a piece after the key";
  EXPECT_EQ(picture.size(), end + 2) << "nothing after the picture's end";
  EXPECT_FALSE(door::KeyWaiting()) << "the key that stopped the view is taken";
  EXPECT_EQ(slices, 3);
}

TEST_F(ScreenView, AStopRequestOrALostLineEndsTheDoorWhileTheCallerReadsNothing) {
  for (const bool stop : {true, false}) {
    fossil.status = platform::kFossilRoom | platform::kFossilCarrier;  // never drains
    fossil.sent.clear();
    system.stop_requested = false;
    int slices = 0;
    uint64_t asked = 0;
    clock.on_slice = [&] {
      if (++slices != 2) return;
      asked = clock.TimeOfDayMs();
      if (stop)
        system.stop_requested = true;
      else
        fossil.status = platform::kFossilRoom;
    };
    EXPECT_EQ(ExitCodeOf([&] { ViewPreviewOnScreen("PREVIEW.GIF"); }), platform::kExitCarrierLost);
    EXPECT_LE(Picture().size(), 4096u) << stop;
    // The lost line ends after its notice's second; a stop waits for nothing.
    EXPECT_LE(clock.TimeOfDayMs() - asked, stop ? 100u : 1100u) << stop;
  }
}

}  // namespace

}  // namespace app
