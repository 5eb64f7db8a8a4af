// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building the preview from the tagged pictures and delivering it.
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

extern uint8_t PreviewCounter;

void DownloadPreview();
// The line with its first "*F" (either case) replaced by path, or path appended after a space.
std::string AddPreviewPath(std::string_view line, std::string_view path);
// Seconds the preview takes at the session's speed; 0 in a local session.
uint32_t EstimateTransferSeconds(uint32_t size);

}  // namespace app
