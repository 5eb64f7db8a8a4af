// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/fan_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace zembral {
namespace {

// Every share runs once, after `first` for share 0, however many shares there are and
// however often the kept threads are reused.
TEST(FanOutTest, RunsEveryShareOnceAndShareZeroAfterFirst) {
  for (int round = 0; round < 50; ++round) {
    for (int count : {0, 1, 2, 7, 33}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> first_done{false};
      bool zero_after_first = false;
      FanOut(
          count,
          [&](int s) {
            if (s == 0) zero_after_first = first_done.load();
            ++runs[s];
          },
          [&] { first_done = true; });
      for (int s = 0; s < count; ++s) ASSERT_EQ(runs[s].load(), 1) << "share " << s;
      if (count > 0) {
        EXPECT_TRUE(zero_after_first);
      }
    }
  }
}

// Shares that wait for `first` (the arranger's shares wait for the background) do not hold
// it up, and a fan-out inside a share finishes although the kept threads are all busy.
TEST(FanOutTest, SharesMayWaitForFirstAndFanOutThemselves) {
  std::promise<void> painted;
  std::shared_future<void> ready = painted.get_future().share();
  std::atomic<int> inner{0};
  const int count = WorkerCount() + 3;
  FanOut(
      count,
      [&](int) {
        ready.wait();
        FanOut(4, [&](int) { ++inner; });
      },
      [&] { painted.set_value(); });
  EXPECT_EQ(inner.load(), 4 * count);
}

}  // namespace
}  // namespace zembral
