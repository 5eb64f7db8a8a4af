// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work spread over the machine's cores, by threads started on first need and kept for the
// life of the process: a palette is refined in a dozen passes of a few milliseconds each,
// and starting threads for every pass cost as much as the pass.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
  std::atomic<int> finished{0};
};

// How long a thread with nothing to do keeps looking before it sleeps. Waking a sleeping
// thread took 50 to 150 microseconds measured on a virtual machine, about what a pass's share
// takes, and passes follow each other within microseconds; a run's threads then sleep for good.
inline constexpr std::chrono::microseconds kSpin{500};

// Waits until ready() (checked without the lock), looking for up to kSpin before sleeping
// on `wake` under `mutex`.
template <typename Ready>
void AwaitSpinning(std::mutex& mutex, std::condition_variable& wake, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::yield();
  }
  if (ready()) return;
  std::unique_lock lock(mutex);
  wake.wait(lock, ready);
}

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
      std::lock_guard lock(mutex_);
      Start(count - 1);
      batches_.push_back(batch);
      open_ = static_cast<int>(batches_.size());
      work_.notify_all();
    }
    if (first) first();
    if (count > 0) share(0);
    // Shares no thread has taken yet (all busy, or none could be started) run here.
    int done_here = 0;
    for (int s; (s = batch->next++) < count; ++done_here) share(s);
    batch->finished += done_here;
    if (count > 1) {
      std::lock_guard lock(mutex_);
      std::erase(batches_, batch);
      open_ = static_cast<int>(batches_.size());
    }
    AwaitSpinning(mutex_, finished_, [&] { return batch->finished >= count - 1; });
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
      AwaitSpinning(mutex_, work_, [&] { return open_ > 0; });
      std::unique_lock lock(mutex_);
      if (batches_.empty()) continue;
      std::shared_ptr<Batch> batch = batches_.front();
      const int s = batch->next++;
      if (s >= batch->count) {
        std::erase(batches_, batch);
        open_ = static_cast<int>(batches_.size());
        continue;
      }
      lock.unlock();
      (*batch->share)(s);
      // The caller may be asleep only once every share it left has finished.
      if (++batch->finished == batch->count - 1) {
        lock.lock();
        finished_.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::shared_ptr<Batch>> batches_;
  std::atomic<int> open_{0};  // batches_.size(), for threads looking without the lock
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
