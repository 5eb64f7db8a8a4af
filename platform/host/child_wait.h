// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The door's wait for a child program: one poll over the child's end, the stop request and
// the duties that go on while the child runs (watching the caller's lines; whatever else must
// serve the line meanwhile joins as a duty of its own). When a duty finds the caller gone, or
// the door is asked to stop, the child's process group gets SIGHUP, and SIGKILL after a grace.
#include <poll.h>
#include <sys/types.h>

#include <span>
#include <vector>

namespace platform::host {

class SerialStream;

class ChildDuty {
 public:
  virtual ~ChildDuty() = default;
  // Appends the descriptors (and events) this duty waits on in the next pass.
  virtual void Prepare(std::vector<pollfd>& fds) = 0;
  // What the poll answered for those descriptors, in the order Prepare gave them (also run
  // after a pass that timed out). False when the caller is gone and the child must end.
  virtual bool Serve(std::span<const pollfd> answered) = 0;
  // The longest pass before Serve must run again without news; -1 for no limit.
  virtual int IntervalMs() const { return -1; }
};

// Watches one caller's line while a child has it, reading nothing from it (the child may be
// reading it): the peer closing, a hang-up or DCD dropping marks the line lost.
class LineWatch final : public ChildDuty {
 public:
  explicit LineWatch(SerialStream& stream) : stream_(stream) {}
  void Prepare(std::vector<pollfd>& fds) override;
  bool Serve(std::span<const pollfd> answered) override;
  int IntervalMs() const override;

 private:
  SerialStream& stream_;
};

enum class ChildEnd {
  kExited,         // on its own
  kCallerGone,     // ended because a duty found the caller gone
  kStopRequested,  // ended because the door was asked to stop
};

struct ChildOutcome {
  ChildEnd end = ChildEnd::kExited;
  int status = 0;  // as waitpid reports it
};

// Waits until `pid`, the leader of its own process group, has ended, and reaps it. The grace
// is how long the group has between SIGHUP and SIGKILL.
ChildOutcome WaitForChild(pid_t pid, std::span<ChildDuty* const> duties, int grace_ms = 1000);

}  // namespace platform::host
