// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a released time slice waits on. Every host stream the door watches (the local
// console's terminal, a COM port's stream, the stop signal's pipe) registers itself here; a
// wait then sleeps in one poll over all of them until one has news or the deadline passes.
//
// Before each wait every source is asked what it needs of it: it may move bytes already
// received into its own buffer, write out pending output, and answer with a WaitRequest.
// Sources are registered by the code that opens the stream and removed when it closes it.
#include <cstdint>

namespace platform::host {

struct WaitRequest {
  bool ready = false;      // news is waiting in user space already: the wait ends at once
  int input_fd = -1;       // wake when this has input or hangs up (-1: none)
  int output_fd = -1;      // wake when this takes more output (-1: none)
  int64_t within_ns = -1;  // wake after at most this long (-1: no limit of its own)
};

struct InputSource {
  WaitRequest (*prepare)(void* context) = nullptr;
  void* context = nullptr;
};

// Returns a handle for RemoveInputSource.
int AddInputSource(InputSource source);
void RemoveInputSource(int handle);

// Waits until a source's request is met or timeout_ns has passed (-1: no timeout); returns at
// once when a source is ready. True when a source had news (ready, input, room, a hang-up).
bool WaitForInput(int64_t timeout_ns);

}  // namespace platform::host
