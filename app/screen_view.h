// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview shown on the caller's own screen, for a terminal that shows sixel graphics:
// one more way to deliver it, beside the transfers.
#include <string_view>

// Shows the preview file (in the current directory) as large as the caller's screen allows
// without scrolling, the last row kept for the prompt, and waits for a key. False when the
// file cannot be read or encoded; nothing has been shown then.
bool ViewPreviewOnScreen(std::string_view name);
