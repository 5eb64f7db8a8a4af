// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/screen_view.h"

#include <algorithm>
#include <string>

#include "app/sixel_sheet.h"
#include "comm/port.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "door/status_line.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace app {

namespace {

// A preview sheet is a few hundred KB at most; anything far larger is no sheet of ours.
constexpr int32_t kMaxPreviewBytes = 16 * 1024 * 1024;

bool ReadWholeFile(std::string_view name, std::string& bytes) {
  door::BlockFile file;
  if (!door::OpenFile(file, name, 'R', 1, platform::kOpenReadDenyNone)) return false;
  const int32_t size = door::BlockFileSize(file);
  bool read = size > 0 && size <= kMaxPreviewBytes;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size));
    read = door::BlockRead(file, bytes.data(), bytes.size()) == size;
  }
  return door::CloseFile(file) && read;
}

// Bytes handed to the line at a time, each once the line has sent the last: a key stops the
// picture within one piece's time (about a second at 38,400 bps), and a caller who reads
// nothing leaves the door waiting in the host for the line, a key or a stop request.
constexpr std::size_t kPiece = 4096;

// False when a key came first; the picture's string is then ended where it stood.
bool SendPicture(std::string_view data) {
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    while (at > 0 && door::CarrierPresent() && !comm::PortOutputDrained()) {
      if (door::KeyWaiting()) break;
      door::GiveTimeSlice();
    }
    if (door::KeyWaiting()) {
      if (at > 0) door::RemoteSend("\033\\");
      return false;
    }
    door::RemoteSend(data.substr(at, kPiece));
  }
  return true;
}

}  // namespace

ViewBox FitViewBox(int columns, int rows, int cell_width, int cell_height, int graphics_width,
                   int graphics_height) {
  if (cell_width < 1 || cell_height < 1) {
    cell_width = kDefaultCellWidth;
    cell_height = kDefaultCellHeight;
  }
  ViewBox box;
  box.width = std::max(columns, 1) * cell_width;
  box.height = (std::max(rows, 2) - 1) * cell_height;
  if (graphics_width > 0 && graphics_height > 0) {
    box.width = std::min(box.width, graphics_width);
    box.height = std::min(box.height, graphics_height);
  }
  box.width = std::clamp(box.width, 1, kMaxViewPixels);
  box.height = std::clamp(box.height, 6, kMaxViewPixels);
  box.height -= box.height % 6;
  return box;
}

bool ViewPreviewOnScreen(std::string_view name) {
  std::string gif;
  if (!ReadWholeFile(name, gif)) return false;
  const ViewBox box =
      FitViewBox(door::DoorSession.CallerColumns, door::DoorSession.CallerRows,
                 door::DoorSession.CallerCellWidth, door::DoorSession.CallerCellHeight,
                 door::DoorSession.CallerGraphicsWidth, door::DoorSession.CallerGraphicsHeight);
  SixelSheet sheet;
  if (!EncodeSixelSheet(gif, box.width, box.height, sheet)) return false;

  door::ClearScreen();
  platform::TheMachine().console->Write(" * The caller is viewing the preview on screen\n\r");
  if (SendPicture(sheet.data)) {
    door::RemoteSend("\033[" + std::to_string(std::max<int>(door::DoorSession.CallerRows, 2)) +
                     ";1H");
    door::SetColour(door::kWhite);
    door::Print(" \xFE ");
    door::SetColour(door::kYellow);
    door::Print("Press any key to continue");
  }
  door::GetKey();
  return true;
}

}  // namespace app
