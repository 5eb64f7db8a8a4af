// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/input_wait.h"

#include <poll.h>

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

void WaitForInput(int timeout_ms) {
  std::vector<pollfd> fds;
  // A copy: a source that finds its stream gone removes itself from inside `ready`.
  const std::vector<Registered> sources = Sources();
  for (const Registered& r : sources) {
    if (r.source.ready && r.source.ready(r.source.context)) return;
    if (r.source.fd >= 0) fds.push_back({r.source.fd, POLLIN, 0});
  }
  poll(fds.data(), fds.size(), timeout_ms);
}

}  // namespace platform::host
