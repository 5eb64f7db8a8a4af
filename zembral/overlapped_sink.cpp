// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/overlapped_sink.h"

#include <cstring>
#include <system_error>
#include <utility>

namespace zembral {

// Rows gather in filling_, which only the calling side touches. Push moves it into queue_ under
// mutex_, and Drain, on the worker thread, takes batches out in the same order and replays their
// rows to the target. changed_ carries news both ways: room in the queue, and work or the end.
// Finish pushes the last partial batch before it sets done_ and joins.
OverlappedSink::OverlappedSink(RowSink& target) : target_(target) {
  try {
    thread_ = std::thread([this] { Drain(); });
  } catch (const std::system_error&) {
    // No thread: rows go straight to the target.
  }
}

OverlappedSink::~OverlappedSink() {
  Finish();
}

void OverlappedSink::AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) {
  if (!thread_.joinable()) {
    // Finish leaves no joinable thread either; done_ tells that case, where rows are dropped, from
    // never having had one.
    if (!done_) target_.AddRow(y, x0, n, indices, palette);
    return;
  }
  // A batch holds one palette: a row with another starts a new batch.
  if (!filling_.rows.empty() &&
      std::memcmp(filling_.palette.data(), palette.data(), palette.size()) != 0) {
    Push();
  }
  if (filling_.rows.empty()) filling_.palette = palette;
  // The offset is read before the indices go in, so it marks this row's start: after a first row
  // of 320, it is 320.
  filling_.rows.push_back(Row{y, x0, n, filling_.bytes.size()});
  filling_.bytes.insert(filling_.bytes.end(), indices, indices + n);
  if (filling_.bytes.size() >= kBatchPixels) Push();
}

void OverlappedSink::Push() {
  if (filling_.rows.empty()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kBatches; });
  queue_.push_back(std::move(filling_));
  filling_ = Batch{};
  changed_.notify_all();
}

void OverlappedSink::Finish() {
  if (!thread_.joinable()) {
    done_ = true;
    return;
  }
  Push();
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void OverlappedSink::Drain() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || done_; });
      if (queue_.empty()) return;  // done, and nothing left
      batch = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();
    for (const Row& row : batch.rows) {
      target_.AddRow(row.y, row.x0, row.n, &batch.bytes[row.at], batch.palette);
    }
  }
}

}  // namespace zembral
