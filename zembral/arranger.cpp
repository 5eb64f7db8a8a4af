// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/arranger.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "zembral/bitmap_font.h"
#include "zembral/fan_out.h"
#include "zembral/lanczos_scaler.h"
#include "zembral/overlapped_sink.h"

namespace zembral {
namespace {

void DrawLabel(RgbaImage& canvas, const CellLayout& layout, const std::string& name, Rgb colour) {
  int scale = layout.label_scale;
  std::string text = name.substr(0, static_cast<size_t>(layout.label_chars));
  int x = layout.label_x, y = layout.label_y;
  // A dark outline keeps the name readable on any background.
  static constexpr int kAround[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& d : kAround) DrawText(canvas, x + d[0], y + d[1], text, scale, kShadowColour);
  DrawText(canvas, x, y, text, scale, colour);
}

void DrawFailure(RgbaImage& canvas, Grid grid, int index, const std::string& name) {
  CellLayout layout =
      LayOutCell(canvas.width, canvas.height, grid, index, 4, 3, static_cast<int>(name.size()));
  const Rect& r = layout.picture;
  canvas.FillRect(r.x, r.y, r.w, r.h, kFailureFill);
  int t = layout.label_scale;
  canvas.FillRect(r.x, r.y, r.w, t, kFailureColour);
  canvas.FillRect(r.x, r.y + r.h - t, r.w, t, kFailureColour);
  canvas.FillRect(r.x, r.y, t, r.h, kFailureColour);
  canvas.FillRect(r.x + r.w - t, r.y, t, r.h, kFailureColour);
  // A cross through the empty frame: "this picture could not be shown".
  int steps = std::max(r.w, r.h);
  for (int i = 0; i < steps; ++i) {
    int x = r.x + static_cast<int>(static_cast<int64_t>(i) * (r.w - t) / std::max(steps - 1, 1));
    int y = r.y + static_cast<int>(static_cast<int64_t>(i) * (r.h - t) / std::max(steps - 1, 1));
    canvas.FillRect(x, y, t, t, kFailureColour);
    canvas.FillRect(x, r.y + r.h - t - (y - r.y), t, t, kFailureColour);
  }
  DrawLabel(canvas, layout, name, kFailureColour);
}

// A cell decoded and scaled, not yet on the canvas.
struct PreparedCell {
  GifStatus status = GifStatus::kUnreadable;
  CellLayout layout;
  std::unique_ptr<LanczosScaler> scaler;
};

// Pictures from this size up have their scaling overlap their decoding when there are cores
// to spare: below it a thread of its own costs more than the overlap gains.
constexpr int64_t kOverlappedPixels = 1 << 19;

PreparedCell PrepareCell(int canvas_width, int canvas_height, Grid grid, int index,
                         const DosFile& picture, bool spare_cores) {
  PreparedCell cell;
  if (picture.host_path.empty()) return cell;
  std::ifstream in(picture.host_path, std::ios::binary);
  if (!in) return cell;
  GifReader reader(in);
  cell.status = reader.Status();
  if (cell.status != GifStatus::kOk) return cell;
  cell.layout = LayOutCell(canvas_width, canvas_height, grid, index, reader.Width(),
                           reader.Height(), static_cast<int>(picture.dos_name.size()));
  cell.scaler = std::make_unique<LanczosScaler>(reader.Width(), reader.Height(),
                                                cell.layout.picture.w, cell.layout.picture.h);
  if (spare_cores && static_cast<int64_t>(reader.Width()) * reader.Height() >= kOverlappedPixels) {
    OverlappedSink overlapped(*cell.scaler);
    cell.status = reader.Decode(overlapped);
  } else {
    cell.status = reader.Decode(*cell.scaler);
  }
  return cell;
}

void FinishCell(RgbaImage& canvas, Grid grid, int index, const DosFile& picture,
                const PreparedCell& cell) {
  if (cell.status == GifStatus::kOk || cell.status == GifStatus::kTruncated) {
    cell.scaler->ComposeOnto(canvas, cell.layout.picture.x, cell.layout.picture.y);
    DrawLabel(canvas, cell.layout, picture.dos_name,
              cell.status == GifStatus::kOk ? kLabelColour : kWarningColour);
  } else {
    DrawFailure(canvas, grid, index, picture.dos_name);
  }
}

}  // namespace

std::vector<GifStatus> ArrangePictures(RgbaImage& canvas, Grid grid,
                                       const std::vector<DosFile>& pictures,
                                       const std::function<void()>& paint_background) {
  const int cells = std::min(static_cast<int>(pictures.size()), grid.Cells());
  std::vector<GifStatus> statuses(cells, GifStatus::kUnreadable);
  std::promise<void> painted;
  std::shared_future<void> background_ready = painted.get_future().share();
  // Largest files first: with more pictures than cores, the last ones taken are then the
  // quickest, and no core is left decoding a large one while the others wait.
  std::vector<int> order(cells);
  std::vector<uintmax_t> bytes(cells, 0);
  for (int i = 0; i < cells; ++i) {
    order[i] = i;
    std::error_code error;
    if (!pictures[i].host_path.empty()) {
      bytes[i] = std::filesystem::file_size(pictures[i].host_path, error);
      if (error) bytes[i] = 0;
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return bytes[a] > bytes[b]; });
  std::atomic<int> next{0};
  // Cores beyond one a picture: measured on 8 photographs on 15 cores, overlapping the few
  // large ones took a tenth off the run, though the cores are then a little overbooked.
  const bool spare_cores = cells < WorkerCount();
  // Cells cover disjoint parts of the canvas, so workers never write the same pixel.
  auto work = [&] {
    for (int taken = next++; taken < cells; taken = next++) {
      const int i = order[taken];
      PreparedCell cell =
          PrepareCell(canvas.width, canvas.height, grid, i, pictures[i], spare_cores);
      background_ready.wait();
      FinishCell(canvas, grid, i, pictures[i], cell);
      statuses[i] = cell.status;
    }
  };
  // The calling thread paints the background meanwhile, then helps with what is left.
  FanOut(
      std::min(WorkerCount(), cells) + 1, [&](int) { work(); },
      [&] {
        if (paint_background) paint_background();
        painted.set_value();
      });
  return statuses;
}

}  // namespace zembral
