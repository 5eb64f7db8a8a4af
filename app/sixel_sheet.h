// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview sheet as sixel graphics, for a caller's terminal that shows them: the GIF
// decoded, scaled down to fit a box of pixels with its shape kept, and encoded by libsixel in the
// GIF's own colours.
#include <string>
#include <string_view>

namespace app {

struct SixelSheet {
  std::string data;  // the whole device control string, ESC P ... ESC backslash
  int width = 0;     // the picture as sent, in pixels
  int height = 0;
};

// False when the GIF cannot be read or the encoder fails; sheet is then unchanged.
bool EncodeSixelSheet(std::string_view gif, int max_width, int max_height, SixelSheet& sheet);

}  // namespace app
