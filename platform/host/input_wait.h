// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a released time slice waits on. Every host input stream (the local console's
// terminal, a COM port's stream) registers itself here; ReleaseTimeSlice then sleeps in one
// poll over all of them for a few milliseconds and wakes as soon as any has input.
//
// A source is a descriptor to poll for reading (-1: none) and an optional `ready` routine
// run before each wait: it may move bytes already received into the source's own buffer,
// and answers true when input is waiting in user space already (the wait then ends at
// once). Sources are registered by the code that opens the stream and removed when it
// closes it.
namespace platform::host {

struct InputSource {
  int fd = -1;
  bool (*ready)(void* context) = nullptr;
  void* context = nullptr;
};

// Returns a handle for RemoveInputSource.
int AddInputSource(InputSource source);
void RemoveInputSource(int handle);

// Waits at most timeout_ms for input on any registered source.
void WaitForInput(int timeout_ms);

}  // namespace platform::host
