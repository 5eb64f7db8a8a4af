// SPDX-License-Identifier: GPL-3.0-or-later
// Any answers from a caller's terminal, and any screen size: the answer parser never crashes
// nor keeps more bytes for the keys than came in, and the on-screen view's box is always a
// bounded whole number of sixel bands that fits the rows above the prompt, so the picture
// sent never exceeds the box nor the sheet.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/screen_view.h"
#include "app/sixel_sheet.h"
#include "door/terminal_probe.h"
#include "tests/unit/app/gif_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int columns = data[0], rows = data[1];  // the session holds a byte each
  const std::string_view answers(reinterpret_cast<const char*>(data) + 2, size - 2);
  const door::TerminalReplies replies = door::ParseTerminalReplies(answers);
  if (replies.other.size() > answers.size()) std::abort();

  // As the session holds them: a cell in a byte, the sixel area in 16 bits.
  const int cell_width = std::clamp(replies.cell_width, 0, 255);
  const int cell_height = std::clamp(replies.cell_height, 0, 255);
  const int graphics_width = std::clamp(replies.graphics_width, 0, 65535);
  const int graphics_height = std::clamp(replies.graphics_height, 0, 65535);
  const app::ViewBox box =
      app::FitViewBox(columns, rows, cell_width, cell_height, graphics_width, graphics_height);
  if (box.width < 1 || box.width > app::kMaxViewPixels) std::abort();
  if (box.height < 6 || box.height > app::kMaxViewPixels || box.height % 6 != 0) std::abort();
  const bool told = cell_width > 0 && cell_height > 0;
  const int cell_h = told ? cell_height : app::kDefaultCellHeight;
  const int above_prompt = (std::max(rows, 2) - 1) * cell_h;
  if (above_prompt >= 6 && box.height > above_prompt) std::abort();

  static const std::string gif = QuadrantGif(40, 30);
  app::SixelSheet sheet;
  if (!app::EncodeSixelSheet(gif, box.width, box.height, sheet)) std::abort();
  if (sheet.width > std::min(box.width, 40) || sheet.height > std::min(box.height, 30))
    std::abort();
  return 0;
}
