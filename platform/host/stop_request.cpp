// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/input_wait.h"

namespace platform::host {

namespace {

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t hang_up_signalled = 0;
int wake_pipe[2] = {-1, -1};

void Wake() {
  // One byte is enough: the read end stays readable, nothing ever drains it.
  const char byte = 1;
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
}

void OnStopSignal(int) {
  const int saved = errno;
  stop_requested = 1;
  Wake();
  errno = saved;
}

void OnHangUpSignal(int) {
  const int saved = errno;
  hang_up_signalled = 1;
  Wake();
  errno = saved;
}

void MakeWakePipe() {
  static bool made = false;
  if (made) return;
  made = true;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;  // polls still wake; reads and writes carry on
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// A released time slice ends at once once a stop or a hang-up is pending, and when the
// signal comes.
WaitRequest StopPending(void*) {
  WaitRequest request;
  request.ready = stop_requested != 0 || hang_up_signalled != 0;
  request.input_fd = wake_pipe[0];
  return request;
}

}  // namespace

void InstallStopSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  MakeWakePipe();
  AddInputSource({StopPending, nullptr});
  InstallHangUpSignal();
  Handle(SIGTERM, OnStopSignal);
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  // An interrupt the parent told us to ignore (a background job of a shell) stays ignored.
  if (previous.sa_handler != SIG_IGN) Handle(SIGINT, OnStopSignal);
}

void InstallHangUpSignal() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  MakeWakePipe();
  Handle(SIGHUP, OnHangUpSignal);
}

bool StopRequested() {
  return stop_requested != 0;
}

bool HangUpSignalled() {
  return hang_up_signalled != 0;
}

int StopDescriptor() {
  return wake_pipe[0];
}

}  // namespace platform::host
