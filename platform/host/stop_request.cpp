// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/host/input_wait.h"

namespace platform::host {

namespace {

volatile sig_atomic_t stop_requested = 0;
int wake_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  stop_requested = 1;
  // One byte is enough: the read end stays readable, nothing ever drains it.
  const char byte = 1;
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// A released time slice ends at once once a stop is pending, and when the signal comes.
WaitRequest StopPending(void*) {
  WaitRequest request;
  request.ready = stop_requested != 0;
  request.input_fd = wake_pipe[0];
  return request;
}

}  // namespace

void InstallStopSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  AddInputSource({StopPending, nullptr});
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction previous {};
    sigaction(sig, nullptr, &previous);
    // An interrupt the parent told us to ignore (a background job of a shell) stays ignored.
    if (sig == SIGINT && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;  // polls still wake; reads and writes carry on
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

bool StopRequested() {
  return stop_requested != 0;
}

int StopDescriptor() {
  return wake_pipe[0];
}

}  // namespace platform::host
