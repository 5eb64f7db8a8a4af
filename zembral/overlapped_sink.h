// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rows handed on to another sink on a thread of its own, so that decoding a picture (which
// cannot be split) and scaling it overlap: with cores to spare, a large picture is ready in
// its decoding time rather than its decoding and scaling time. Rows go in batches of about
// kBatchPixels, at most kBatches waiting, so memory stays bounded whatever the picture.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "zembral/gif_reader.h"

namespace zembral {

class OverlappedSink : public RowSink {
 public:
  static constexpr size_t kBatchPixels = 1 << 16;
  static constexpr size_t kBatches = 4;

  // Rows reach target in the order given. Without a thread to be had, they go straight on.
  explicit OverlappedSink(RowSink& target);
  // Waits for every row to reach the target.
  ~OverlappedSink() override;
  OverlappedSink(const OverlappedSink&) = delete;
  OverlappedSink& operator=(const OverlappedSink&) = delete;

  void AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) override;

  // Every row given so far has reached the target when this returns; no rows after.
  void Finish();

 private:
  struct Row {
    int y, x0, n;
    size_t at;  // its indices in the batch's bytes
  };
  struct Batch {
    Palette palette{};
    std::vector<Row> rows;
    std::vector<uint8_t> bytes;
  };

  void Push();
  void Drain();

  RowSink& target_;
  Batch filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace zembral
