// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/help_screens.h"

#include <string>

#include "app/notices.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/files.h"

namespace app {

// Prints the help as one or more titled screens, each held until a key is pressed. ShowHelp draws
// the first heading and picks the source by whether HelpFile exists at that moment; ShowHelpFile
// or ShowBuiltInHelp then prints the body. Both use NextScreen to move on to a further screen, and
// ShowHelp alone asks for the closing key.
BoundedString<128> HelpFile = "TORBAN.HLP";

namespace {

// Title, rule, heading and blank line take 4 rows; 17 lines of text, a blank and the pause notice
// make 23. Lines of the file are counted, not rows, so one that wraps takes more room.
constexpr int kLinesPerScreen = 17;

constexpr const char* kAbout[] = {
    "   This door allows you to combine a number of GIF files together into a",
    "   more compact GIF file to be  downloaded and  viewed on  your machine.",
    "   It provides you with a way to preview multiple graphics files quicker",
    "   and helps you to  choose which files you would want to download in an",
    "   original state.",
};
constexpr const char* kExample[] = {
    "   For example, if you were interested in downloading 8 files,  but were",
    "   not sure whether the pictures were what you really wanted,  you could",
    "   tag them,  and then select to download them.   They would be compiled",
    "   and sent to you without effecting your download ratio. Usually, 8 GIF",
    "   files will be about 2000k, with this, you would only download 100k!",
};
constexpr const char* kSteps[] = {
    "   First you select the mode you wish to compile into: 3, 8 or 29 frame.",
    "   (3 frame mode pictures are larger,  but you can only tag 3 GIF files)",
    "   Then you tag which files you wish to add to the preview picture. Then",
    "   you must select to download it.  TORBAN will create a preview picture",
    "   using the files you selected and then send it to you.",
};
constexpr const char* kNavigation[] = {
    "   If you are using ANSI graphics mode, you can take advantge of the bar",
    "   tagging system.  Move the bar with the arrow keys, Home, End, PgUp and",
    "   PgDn, or with the number pad keys (NumLock on): 8 up, 2 down, 4 left,",
    "   6 right, 7 first, 1 last, 9 and 3 the previous and next page, 5 the",
    "   middle.  When you want to select a file, simply press the plus symbol",
    "   [+] or Enter.",
};

// N comes from the array itself, so a text can gain or lose lines with no count to update.
template <std::size_t N>
void PrintLines(const char* const (&lines)[N]) {
  for (const char* line : lines) door::PrintLine(line);
}

void NextScreen(std::string_view pause, std::string_view heading) {
  door::NewLines(1);
  ShowNotice(pause);
  door::GetKey();
  ShowTitle();
  ShowNotice(heading);
  // ShowNotice leaves yellow set, so white is chosen again for the text.
  door::SetColour(door::kWhite);
  door::NewLines(1);
}

void ShowHelpFile() {
  door::TextFile help;
  if (!door::OpenText(help, HelpFile, 'R', platform::kOpenReadWriteDenyNone)) return;
  std::string line;
  for (int shown = 1; door::ReadLine(help, line, 255); ++shown) {
    door::PrintLine(line);
    if (shown % kLinesPerScreen == 0) {
      NextScreen("Paused, press any key to continue", "Help, Continued");
    }
  }
  door::CloseText(help);
}

void ShowBuiltInHelp() {
  PrintLines(kAbout);
  door::NewLines(1);
  PrintLines(kExample);
  door::NewLines(1);
  PrintLines(kSteps);
  // The texts above and their two blanks already fill 18 rows under the 4 of the heading, so the
  // navigation keys get a screen of their own.
  if (door::DoorSession.GraphicsMode > 1) {
    NextScreen("Press any key to continue", "Help, Navigation");
    PrintLines(kNavigation);
  }
}

}  // namespace

void ShowHelp() {
  ShowTitle();
  ShowNotice("Help");
  door::SetColour(door::kWhite);
  door::NewLines(1);
  if (door::FileExists(HelpFile)) {
    ShowHelpFile();
  } else {
    ShowBuiltInHelp();
  }
  door::NewLines(1);
  ShowNotice("Press any key to continue");
  door::GetKey();
}

}  // namespace app
