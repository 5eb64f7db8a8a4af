// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building the preview from the tagged pictures and delivering it.
#include <cstdint>

extern uint8_t PreviewCounter;

void DownloadPreview();
