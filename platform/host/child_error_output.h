// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child's error output, kept in memory instead of going where the door's own goes (on a
// telnet BBS that is the caller's line): the child's last line there is its own reason for
// failing, which the door adds to its log.
#include <string>

namespace platform::host {

class ChildErrorOutput {
 public:
  ChildErrorOutput();
  ~ChildErrorOutput();
  ChildErrorOutput(const ChildErrorOutput&) = delete;
  ChildErrorOutput& operator=(const ChildErrorOutput&) = delete;

  // The descriptor to give the child as its error output; -1 when none could be made.
  int Descriptor() const { return fd_; }
  // The last line written that is not empty, control characters left out and at most a
  // screen line long; read once the child has ended.
  std::string LastLine() const;

 private:
  int fd_ = -1;
};

}  // namespace platform::host
