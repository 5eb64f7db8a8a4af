// SPDX-License-Identifier: GPL-3.0-or-later
// The caller's keys and character set through the door's input and output on a FOSSIL
// port: prompts, the bar keys, the Escape wait and a UTF-8 caller's glyphs.
#include <string>
#include <utility>

#include "comm/port.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "tests/fakes/fake_fossil.h"
#include "tests/unit/door/door_fixture.h"

namespace door {

namespace {

using namespace std::string_literals;

class CallerLine : public CallerOnFossil {
 protected:
  // bytes arrive once this many milliseconds have passed on the door's clock.
  void ReceiveLater(uint64_t after_ms, const std::string& bytes) {
    const uint64_t at = clock.TimeOfDayMs() + after_ms;
    clock.on_slice = [this, at, bytes] {
      if (clock.TimeOfDayMs() < at) return;
      Receive(bytes);
      clock.on_slice = nullptr;
    };
  }
};

TEST_F(CallerLine, EveryLineEndIsOneEnterAtPrompts) {
  for (const std::string& end : {"\r"s, "\r\n"s, "\r\0"s, "\n"s}) {
    Receive("q" + end + "n" + end);
    EXPECT_EQ(InputLine(2, 15), "Q");
    EXPECT_EQ(InputLine(2, 15), "N");
  }
  // The last line end's second byte is no key either.
  Receive("x");
  EXPECT_EQ(GetKey(), 'x');
}

TEST_F(CallerLine, DelIsBackspaceAndCursorKeysTypeNothing) {
  Receive(
      "AB\x7f"
      "C\r");
  EXPECT_EQ(InputLine(5, 15), "AC");
  Receive("\033[A\033[5~7\033[D\033OB\033[1;5C\r");
  EXPECT_EQ(InputLine(5, 15), "7");
  // Outside a prompt the same keys are the keypad digits.
  Receive("\033[A\033[6~\033OH");
  EXPECT_EQ(GetKey(), '8');
  EXPECT_EQ(GetKey(), '3');
  EXPECT_EQ(GetKey(), '7');
}

TEST_F(CallerLine, LoneEscapeStillClearsTheField) {
  Receive("AB\033");
  ReceiveLater(150, "C\r");
  EXPECT_EQ(InputLine(5, 15), "C");
  // The echo took back both characters: the field was emptied by the Escape key.
  EXPECT_NE(fossil.sent.find("AB\b \b\b \bC"), std::string::npos) << fossil.sent;
}

TEST_F(CallerLine, PurgeWaitsOutAHalfArrivedSequence) {
  Receive("x\033[");
  ReceiveLater(40, "A");
  PurgeInput();
  Receive("Q");
  EXPECT_EQ(GetKey(), 'Q');
}

TEST_F(CallerLine, Utf8CallerSeesGlyphsAndControlsStay) {
  DoorSession.CallerUtf8 = true;
  Print("\xC4\xFE A\x07\xB3");
  EXPECT_EQ(fossil.sent, "\xE2\x94\x80\xE2\x96\xA0 A\x07\xE2\x94\x82");
  fossil.sent.clear();
  PutChar(0xDB);
  SetColour(0x1E);
  ClearScreen();
  EXPECT_EQ(fossil.sent, "\xE2\x96\x88\033[0;1;44;33m\033[0;1;40;37m  \033[2J\033[H");
  fossil.sent.clear();
  // Typed back in UTF-8, the same glyphs are the same bytes.
  Receive("\xE2\x96\xA0\xC3\xA9\r");
  EXPECT_EQ(InputLine(5, 15), "\xFE\x82");
  DoorSession.CallerUtf8 = false;
  fossil.sent.clear();
  Print("\xC4\xFE");
  EXPECT_EQ(fossil.sent, "\xC4\xFE");
}

}  // namespace

}  // namespace door
