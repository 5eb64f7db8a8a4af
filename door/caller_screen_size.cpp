// SPDX-License-Identifier: GPL-3.0-or-later
#include "door/caller_screen_size.h"

#include <algorithm>
#include <string>

#include "door/screen_io.h"
#include "door/session_record.h"
#include "platform/caller_screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace door {

namespace {

// How long the line about a small screen stands before the first screen replaces it.
constexpr uint32_t kSmallScreenNoticeMs = 2000;

}  // namespace

// Leaves the session's size as it stood, and answers false, for a local session, one without a
// port, and a line that knows no size.
bool FollowCallerScreen() {
  platform::CallerScreen* line = platform::TheMachine().caller_screen;
  if (line == nullptr || DoorSession.BaudRate == 0 || DoorSession.PortIndex < 0) return false;
  const platform::ScreenSize size = line->Size(static_cast<uint16_t>(DoorSession.PortIndex));
  if (!size.Known()) return false;
  // The size is narrowed to a byte, and a bare cast would turn 300 columns into 44, so larger
  // values are held at 255. The comparison below sees the held values: a window going from 300 to
  // 400 columns counts as unchanged.
  const auto columns = static_cast<uint8_t>(std::min<uint16_t>(size.columns, 255));
  const auto rows = static_cast<uint8_t>(std::min<uint16_t>(size.rows, 255));
  if (columns == DoorSession.CallerColumns && rows == DoorSession.CallerRows) return false;
  DoorSession.CallerColumns = columns;
  DoorSession.CallerRows = rows;
  return true;
}

void TellCallerScreenSize() {
  if (DoorSession.BaudRate == 0) return;
  // The answer is not needed: the size is shown whether or not it has just changed.
  FollowCallerScreen();
  const std::string size =
      std::to_string(DoorSession.CallerColumns) + "x" + std::to_string(DoorSession.CallerRows);
  const std::string least =
      std::to_string(kLeastCallerColumns) + "x" + std::to_string(kLeastCallerRows);
  // One short side is enough: 132x20 is small, 80x24 is not.
  const bool small =
      DoorSession.CallerColumns < kLeastCallerColumns || DoorSession.CallerRows < kLeastCallerRows;
  // Shown at once: the first screen follows in a moment.
  platform::Console& local = *platform::TheMachine().console;
  local.Write(" * The caller's screen is " + size +
              (small ? ", smaller than the door's " + least : "") + "\n\r");
  local.Present();
  if (!small) return;
  RemoteSend("\r\nTorban needs a screen of at least " + least + " (yours is " + size + ").\r\n");
  // Flushed before the delay, so that the caller can read the line while it stands.
  FlushOutput();
  platform::TheMachine().clock->Delay(kSmallScreenNoticeMs);
}

}  // namespace door
