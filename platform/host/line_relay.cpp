// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/line_relay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/serial_stream.h"

namespace platform::host {

namespace {

constexpr int kModemLineIntervalMs = 100;

// The child's end is the child's own descriptor too, so blocking mode is never changed on
// it: every transfer here asks for no waiting itself.
ssize_t ReceiveNow(int fd, uint8_t* into, std::size_t size) {
  ssize_t n;
  do {
    n = recv(fd, into, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t SendNow(int fd, const uint8_t* bytes, std::size_t size) {
  ssize_t n;
  do {
    n = send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

LineRelay::~LineRelay() {
  line_.SendAtOnce(false);
  if (ours_ >= 0) close(ours_);
  if (theirs_ >= 0) close(theirs_);
}

bool LineRelay::Open() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  ours_ = pair[0];
  theirs_ = pair[1];
  line_.SendAtOnce(true);
  return true;
}

void LineRelay::Prepare(std::vector<pollfd>& fds) {
  short ours = 0;
  if (to_caller_pos_ == to_caller_len_ && !child_closed_) ours |= POLLIN;
  if (to_child_pos_ < to_child_len_) ours |= POLLOUT;
  fds.push_back({ours_, ours, 0});
  line_.AddRelayWatch(fds, to_child_pos_ == to_child_len_);
}

bool LineRelay::Serve(std::span<const pollfd>) {
  // Every transfer is tried without waiting, which costs less than sorting out the answers.
  Pass();
  return line_.CarrierNow();
}

int LineRelay::IntervalMs() const {
  return line_.HasModemLines() ? kModemLineIntervalMs : -1;
}

void LineRelay::Pass() {
  // Round after round while something may still be waiting: the wait that follows then has
  // something to wait for in every direction (nothing is left in a buffer that no descriptor
  // will wake). A read from the child that did not fill the buffer took all there was, so it
  // asks for no other round: a sender writing small blocks costs a wake-up each, not two.
  for (bool moved = true; moved;) {
    moved = false;
    // Child to caller, until the line takes no more: then its own output waits, and the wait
    // asks for room.
    bool child_may_have_more = false;
    if (to_caller_pos_ == to_caller_len_ && !child_closed_) {
      const ssize_t n = ReceiveNow(ours_, to_caller_, sizeof to_caller_);
      to_caller_pos_ = 0;
      to_caller_len_ = n > 0 ? static_cast<std::size_t>(n) : 0;
      if (n == 0) child_closed_ = true;
      child_may_have_more = to_caller_len_ == sizeof to_caller_;
    }
    while (to_caller_pos_ < to_caller_len_) {
      const std::size_t taken =
          line_.Offer(to_caller_ + to_caller_pos_, to_caller_len_ - to_caller_pos_);
      if (taken == 0) break;
      to_caller_pos_ += taken;
      if (to_caller_pos_ == to_caller_len_ && child_may_have_more) moved = true;
    }
    // The line looked at: output written, input read, carrier asked.
    line_.MarkDue();
    line_.Refresh();
    if (!line_.CarrierNow()) return;
    // Caller to child.
    if (to_child_pos_ == to_child_len_) {
      to_child_pos_ = 0;
      to_child_len_ = line_.TakeInput(to_child_, sizeof to_child_);
    }
    if (to_child_pos_ < to_child_len_) {
      const ssize_t n = SendNow(ours_, to_child_ + to_child_pos_, to_child_len_ - to_child_pos_);
      if (n > 0) {
        to_child_pos_ += static_cast<std::size_t>(n);
        moved = true;
      }
    }
  }
}

void LineRelay::Finish() {
  // The child has ended, so all it wrote is in the socket (which reads as empty, not ended,
  // while the child's end is open here); a caller who takes nothing for 10 seconds stops it.
  for (int stalled = 0; line_.CarrierNow() && stalled < 100;) {
    if (to_caller_pos_ == to_caller_len_) {
      const ssize_t n = ReceiveNow(ours_, to_caller_, sizeof to_caller_);
      if (n <= 0) break;
      to_caller_pos_ = 0;
      to_caller_len_ = static_cast<std::size_t>(n);
    }
    const std::size_t taken =
        line_.Offer(to_caller_ + to_caller_pos_, to_caller_len_ - to_caller_pos_);
    to_caller_pos_ += taken;
    stalled = taken > 0 ? 0 : stalled + 1;
    if (taken == 0) {
      std::vector<pollfd> fds;
      line_.AddRelayWatch(fds, false);
      poll(fds.data(), fds.size(), 100);
    }
  }
  line_.Drain();
  // What reached the child's end unread, then what never got there: in the order sent.
  std::string unread;
  uint8_t chunk[4096];
  for (ssize_t n; (n = ReceiveNow(theirs_, chunk, sizeof chunk)) > 0;)
    unread.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
  unread.append(reinterpret_cast<const char*>(to_child_ + to_child_pos_),
                to_child_len_ - to_child_pos_);
  to_child_pos_ = to_child_len_ = 0;
  if (!unread.empty()) line_.Unread(reinterpret_cast<const uint8_t*>(unread.data()), unread.size());
}

}  // namespace platform::host
