// SPDX-License-Identifier: GPL-3.0-or-later
// The host's one wait over every watched stream: it ends on the first news of any source
// (input, room for output, news already in user space) or at the earliest limit, and every
// source is prepared before it (each sends its pending output there).
#include "platform/host/input_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using platform::host::WaitForInput;
using platform::host::WaitRequest;
using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kMs = 1000000;

// A source standing on a pipe: answers its request, counts its preparations.
struct PipeSource {
  PipeSource() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    handle = platform::host::AddInputSource({&PipeSource::Prepare, this});
  }
  ~PipeSource() {
    platform::host::RemoveInputSource(handle);
    close(fds[0]);
    close(fds[1]);
  }
  static WaitRequest Prepare(void* context) {
    PipeSource& source = *static_cast<PipeSource*>(context);
    ++source.prepared;
    return source.request;
  }
  int fds[2] = {-1, -1};
  int handle = 0;
  int prepared = 0;
  WaitRequest request;
};

TEST(InputWait, EndsOnTheFirstNewsOrTheEarliestLimit) {
  struct Case {
    const char* name;
    bool ready, watch_input, watch_room;
    int write_after_ms;  // a byte arrives on the input then; -1: none
    int64_t within_ns, timeout_ns;
    bool news;
  };
  const Case cases[] = {
      {"news in user space", true, true, false, -1, -1, 10000 * kMs, true},
      {"input arrives", false, true, false, 30, -1, 10000 * kMs, true},
      {"room for output", false, false, true, -1, -1, 10000 * kMs, true},
      {"the source's own limit", false, true, false, -1, 30 * kMs, 10000 * kMs, false},
      {"the timeout", false, true, false, -1, -1, 30 * kMs, false},
  };
  for (const Case& c : cases) {
    PipeSource quiet;  // watched too, never has news: the other source's news must end it
    quiet.request.input_fd = quiet.fds[0];
    PipeSource source;
    source.request.ready = c.ready;
    if (c.watch_input) source.request.input_fd = source.fds[0];
    if (c.watch_room) source.request.output_fd = source.fds[1];
    source.request.within_ns = c.within_ns;
    std::thread writer;
    if (c.write_after_ms >= 0) {
      writer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.write_after_ms));
        EXPECT_EQ(write(source.fds[1], "k", 1), 1);
      });
    }
    const auto start = SteadyClock::now();
    EXPECT_EQ(WaitForInput(c.timeout_ns), c.news) << c.name;
    // Well short of the ten-second timeout: news or the short limit ended it.
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5)) << c.name;
    if (writer.joinable()) writer.join();
    EXPECT_EQ(quiet.prepared, 1) << c.name << ": every source is prepared, ready or not";
    EXPECT_EQ(source.prepared, 1) << c.name;
  }
}

}  // namespace
