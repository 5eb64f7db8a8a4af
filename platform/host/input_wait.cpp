// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/input_wait.h"

#include <poll.h>
#include <time.h>

#include <vector>

namespace platform::host {

namespace {
struct Registered {
  int handle;
  InputSource source;
};
// Never destroyed: streams remove themselves from it in their own destructors, which may
// run at process exit after any static of this file would have gone.
std::vector<Registered>& Sources() {
  static auto* sources = new std::vector<Registered>;
  return *sources;
}
int next_handle = 1;

int64_t Earlier(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}
}  // namespace

int AddInputSource(InputSource source) {
  Sources().push_back({next_handle, source});
  return next_handle++;
}

void RemoveInputSource(int handle) {
  auto& sources = Sources();
  for (auto it = sources.begin(); it != sources.end(); ++it)
    if (it->handle == handle) {
      sources.erase(it);
      return;
    }
}

bool WaitForInput(int64_t timeout_ns) {
  std::vector<pollfd> fds;
  // A copy: a source that finds its stream gone removes itself from inside `prepare`.
  const std::vector<Registered> sources = Sources();
  bool ready = false;
  // Every source is prepared, even after one is ready: each sends its pending output here.
  for (const Registered& r : sources) {
    const WaitRequest request = r.source.prepare(r.source.context);
    ready = ready || request.ready;
    if (request.input_fd >= 0 && request.input_fd == request.output_fd) {
      fds.push_back({request.input_fd, POLLIN | POLLOUT, 0});
    } else {
      if (request.input_fd >= 0) fds.push_back({request.input_fd, POLLIN, 0});
      if (request.output_fd >= 0) fds.push_back({request.output_fd, POLLOUT, 0});
    }
    timeout_ns = Earlier(timeout_ns, request.within_ns);
  }
  if (ready || timeout_ns == 0) return ready;
  const timespec timeout{static_cast<time_t>(timeout_ns / 1000000000),
                         static_cast<long>(timeout_ns % 1000000000)};
  return ppoll(fds.data(), fds.size(), timeout_ns < 0 ? nullptr : &timeout, nullptr) > 0;
}

}  // namespace platform::host
