// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The caller's line as a child program's standard input and output, whatever the line is (a
// socket, a telnet connection, TCP, the line of an emulated UART): a socket pair to the child,
// and the bytes copied both ways through the line's own stream while the child runs, its
// telnet layer included, as a resident FOSSIL goes on serving the line while the door is
// swapped out. What the caller sent that the child did not read goes back to the line.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::host {

class SerialStream;

class LineRelay {
 public:
  explicit LineRelay(SerialStream& line) : line_(line) {}
  ~LineRelay();
  LineRelay(const LineRelay&) = delete;
  LineRelay& operator=(const LineRelay&) = delete;

  // Makes the socket pair; false when the host has none to give.
  bool Open();
  // The child's end: its standard input and output.
  int ChildEnd() const { return theirs_; }

  // One pass: the descriptors to wait on, then what the wait answered for them (in the order
  // given). Serve is false once the caller is gone.
  void Prepare(std::vector<pollfd>& fds);
  bool Serve(std::span<const pollfd> answered);
  // The longest wait before Serve must run without news (a line's DCD is asked; -1: none).
  int IntervalMs() const;

  // After the child has ended: what it wrote goes to the caller, and what the caller sent
  // that it did not read goes back in front of the line's input.
  void Finish();

 private:
  void Pass();

  SerialStream& line_;
  int ours_ = -1, theirs_ = -1;
  // Child to caller and caller to child, each with the part already passed on.
  uint8_t to_caller_[65536];
  std::size_t to_caller_pos_ = 0, to_caller_len_ = 0;
  uint8_t to_child_[4096];
  std::size_t to_child_pos_ = 0, to_child_len_ = 0;
  bool child_closed_ = false;  // the child's end gave end of file
};

}  // namespace platform::host
