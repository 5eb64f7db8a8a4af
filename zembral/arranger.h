// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Arranges pictures on the canvas: picture k (in the order given) in cell k, scaled to fit
// with its name under it. A picture that cannot be read gets a marked cell with its name;
// a truncated one shows what could be read, its name in the warning colour. Cells are
// independent, so they are decoded in parallel.
#include <functional>
#include <vector>

#include "zembral/dos_files.h"
#include "zembral/gif_reader.h"
#include "zembral/layout.h"
#include "zembral/rgba_image.h"

namespace zembral {

inline constexpr Rgb kLabelColour{232, 232, 224};
inline constexpr Rgb kWarningColour{255, 200, 96};
inline constexpr Rgb kFailureColour{208, 72, 64};
inline constexpr Rgb kFailureFill{40, 16, 16};
inline constexpr Rgb kShadowColour{0, 0, 0};

// Pictures beyond the grid's cells are left out. Answers one status per cell used (a
// missing file is kUnreadable). The canvas has its final size; paint_background, when
// given, fills it on the calling thread while the pictures are being decoded, and nothing
// is put on the canvas before it is done.
std::vector<GifStatus> ArrangePictures(RgbaImage& canvas, Grid grid,
                                       const std::vector<DosFile>& pictures,
                                       const std::function<void()>& paint_background = {});

}  // namespace zembral
