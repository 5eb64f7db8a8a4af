// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work spread over the machine's cores.
#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace zembral {

// How many shares a fan-out is worth on this machine: its cores, 1 to 8.
inline int WorkerCount() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
}

// Runs share(0) .. share(count - 1) and returns when all are done. Share 0 runs on the calling
// thread after first (when given), the others on threads of their own; a share whose thread
// cannot be had runs on the calling thread after share 0.
inline void FanOut(int count, const std::function<void(int)>& share,
                   const std::function<void()>& first = {}) {
  std::vector<std::thread> threads;
  std::vector<int> left;
  for (int s = 1; s < count; ++s) {
    try {
      threads.emplace_back(share, s);
    } catch (const std::system_error&) {
      left.push_back(s);
    }
  }
  if (first) first();
  if (count > 0) share(0);
  for (int s : left) share(s);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace zembral
