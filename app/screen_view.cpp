// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/screen_view.h"

#include <algorithm>
#include <string>

#include "app/sixel_sheet.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace {

// A preview sheet is a few hundred KB at most; anything far larger is no sheet of ours.
constexpr int32_t kMaxPreviewBytes = 16 * 1024 * 1024;

bool ReadWholeFile(std::string_view name, std::string& bytes) {
  BlockFile file;
  if (!OpenFile(file, name, 'R', 1, platform::OpenReadDenyNone)) return false;
  const int32_t size = BlockFileSize(file);
  bool read = size > 0 && size <= kMaxPreviewBytes;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size));
    read = BlockRead(file, bytes.data(), bytes.size()) == size;
  }
  return CloseFile(file) && read;
}

}  // namespace

bool ViewPreviewOnScreen(std::string_view name) {
  std::string gif;
  if (!ReadWholeFile(name, gif)) return false;
  const int rows = std::max<int>(DoorSession.CallerRows, 2);
  const int columns = std::max<int>(DoorSession.CallerColumns, 1);
  // Whole cells only (a size reported with the window's border still fits), every row but
  // the last, cut to whole sixel bands of six pixels so the picture ends inside its rows.
  const int width = std::max(DoorSession.CallerPixelWidth / columns, 1) * columns;
  int height = (rows - 1) * std::max(DoorSession.CallerPixelHeight / rows, 1);
  height = std::max(height - height % 6, 6);
  SixelSheet sheet;
  if (!EncodeSixelSheet(gif, width, height, sheet)) return false;

  ClearScreen();
  platform::TheMachine().console->Write(" * The caller is viewing the preview on screen\n\r");
  RemoteSend(sheet.data);
  RemoteSend("\033[" + std::to_string(rows) + ";1H");
  SetColour(15);
  Print(" \xFE ");
  SetColour(14);
  Print("Press any key to continue");
  GetKey();
  return true;
}
