// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work spread over the machine's cores, by threads started on first need and kept for the
// life of the process: a palette is refined in a dozen passes of a few milliseconds each,
// and starting threads for every pass cost as much as the pass. Threads with nothing to do,
// and a caller waiting for its shares, sleep on condition variables: with many arrangers at
// once on a busy machine, a thread that spun or yielded while it waited took cores the
// other callers' work needed. (std::atomic's wait yields a dozen times before it sleeps:
// 1,600 sched_yield calls a run on 29 pictures.)
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zembral {

// How many shares a fan-out is worth here: the cores this process may run on, 1 to 16.
inline int WorkerCount() {
  static const int count = std::clamp(omp_get_num_procs(), 1, 16);  // a system call each time
  return count;
}

namespace fan_out_detail {

struct Batch {
  const std::function<void(int)>* share = nullptr;
  int count = 0;
  std::atomic<int> next{1};  // share 0 is the caller's
  std::mutex mutex;          // guards finished, for the caller's wait
  std::condition_variable all_finished;
  int finished = 0;  // shares the threads have finished
};

class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: its threads wait until the process ends
    return *pool;
  }

  void Run(int count, const std::function<void(int)>& share, const std::function<void()>& first) {
    auto batch = std::make_shared<Batch>();
    batch->share = &share;
    batch->count = count;
    if (count > 1) {
      {
        std::lock_guard lock(mutex_);
        Start(count - 1);
        batches_.push_back(batch);
      }
      posted_.notify_all();
    }
    if (first) first();
    if (count > 0) share(0);
    // Shares no thread has taken yet (all busy, or none could be started) run here.
    int done_here = 0;
    for (int s; (s = batch->next++) < count; ++done_here) share(s);
    if (count <= 1) return;
    {
      std::lock_guard lock(mutex_);
      std::erase(batches_, batch);
    }
    // The threads' shares: each thread counts the ones it finished.
    std::unique_lock lock(batch->mutex);
    batch->finished += done_here;
    batch->all_finished.wait(lock, [&] { return batch->finished == count - 1; });
  }

 private:
  // Threads enough for `wanted` shares at once beside the caller's, up to the machine's worth
  // with the caller counted: on one core, none, and every share runs on the caller.
  void Start(int wanted) {
    const int goal = std::min(wanted, WorkerCount() - 1);
    while (static_cast<int>(threads_) < goal) {
      try {
        std::thread([this] { Serve(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        return;  // the caller runs what no thread takes
      }
    }
  }

  void Serve() {
    for (;;) {
      std::shared_ptr<Batch> batch;
      int s = 0;
      {
        std::unique_lock lock(mutex_);
        for (;;) {
          while (!batches_.empty()) {
            s = batches_.front()->next++;
            if (s < batches_.front()->count) {
              batch = batches_.front();
              break;
            }
            batches_.pop_front();  // all its shares are taken
          }
          if (batch) break;
          posted_.wait(lock);
        }
      }
      (*batch->share)(s);
      std::lock_guard lock(batch->mutex);
      if (++batch->finished == batch->count - 1) batch->all_finished.notify_one();
    }
  }

  std::mutex mutex_;
  std::deque<std::shared_ptr<Batch>> batches_;
  std::condition_variable posted_;  // a batch was posted: what idle threads wait on
  unsigned threads_ = 0;
};

}  // namespace fan_out_detail

// Runs share(0) .. share(count - 1) and returns when all are done. Share 0 runs on the calling
// thread after first (when given), the others on the kept threads; a share no thread takes
// in time runs on the calling thread after share 0.
inline void FanOut(int count, const std::function<void(int)>& share,
                   const std::function<void()>& first = {}) {
  fan_out_detail::Pool::Get().Run(count, share, first);
}

}  // namespace zembral
