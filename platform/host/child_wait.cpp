// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/child_wait.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/serial_stream.h"
#include "platform/host/stop_request.h"

namespace platform::host {

namespace {

// How often DCD is asked on a line with modem lines, and how often a child's end is looked
// for where the kernel offers no process descriptor.
constexpr int kModemLineIntervalMs = 100;
constexpr int kReapIntervalMs = 50;

long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Readable when the process has ended; -1 where the kernel has no pidfd_open.
int OpenProcessDescriptor(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Whether the child has ended, leaving it unreaped: its process-group id stays taken, so a
// signal to the group cannot reach a stranger that was given the number since.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until the child has ended or the time is up.
void WaitEnded(pid_t pid, int pidfd, int timeout_ms) {
  const long deadline = NowMs() + timeout_ms;
  while (!Ended(pid)) {
    const long left = deadline - NowMs();
    if (left <= 0) return;
    if (pidfd >= 0) {
      pollfd fd{pidfd, POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left));
    } else {
      poll(nullptr, 0, static_cast<int>(left < kReapIntervalMs ? left : kReapIntervalMs));
    }
  }
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void LineWatch::Prepare(std::vector<pollfd>& fds) {
  stream_.AddHangUpWatch(fds);
}

bool LineWatch::Serve(std::span<const pollfd> answered) {
  return stream_.StillConnected(answered);
}

int LineWatch::IntervalMs() const {
  return stream_.HasModemLines() ? kModemLineIntervalMs : -1;
}

ChildOutcome WaitForChild(pid_t pid, std::span<ChildDuty* const> duties, int grace_ms) {
  ChildOutcome outcome;
  const int pidfd = OpenProcessDescriptor(pid);
  int interval = pidfd >= 0 ? -1 : kReapIntervalMs;
  for (ChildDuty* duty : duties) {
    const int own = duty->IntervalMs();
    if (own >= 0 && (interval < 0 || own < interval)) interval = own;
  }
  std::vector<pollfd> fds;
  std::vector<std::size_t> firsts(duties.size());
  while (!Ended(pid)) {
    if (StopRequested()) {
      outcome.end = ChildEnd::kStopRequested;
      break;
    }
    if (HangUpSignalled()) {
      outcome.end = ChildEnd::kCallerGone;
      break;
    }
    fds.clear();
    fds.push_back({pidfd, POLLIN, 0});
    fds.push_back({StopDescriptor(), POLLIN, 0});
    for (std::size_t i = 0; i < duties.size(); ++i) {
      firsts[i] = fds.size();
      duties[i]->Prepare(fds);
    }
    if (poll(fds.data(), fds.size(), interval) < 0 && errno != EINTR) break;
    bool gone = false;
    for (std::size_t i = 0; i < duties.size(); ++i) {
      const std::size_t end = i + 1 < duties.size() ? firsts[i + 1] : fds.size();
      const std::span<const pollfd> own(fds.data() + firsts[i], end - firsts[i]);
      if (!duties[i]->Serve(own)) gone = true;
    }
    if (gone) {
      outcome.end = ChildEnd::kCallerGone;
      break;
    }
  }
  if (outcome.end != ChildEnd::kExited) {
    // The whole group: a program started through a shell is that shell's child. SIGCONT
    // wakes a group that was stopped, so that it sees the hang-up at all.
    kill(-pid, SIGHUP);
    kill(-pid, SIGCONT);
    WaitEnded(pid, pidfd, grace_ms);
    kill(-pid, SIGKILL);
  }
  outcome.status = Reap(pid);
  if (pidfd >= 0) close(pidfd);
  return outcome;
}

}  // namespace platform::host
