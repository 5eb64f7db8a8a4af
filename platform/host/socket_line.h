// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line on a connected socket: handed over by the BBS, the door's own standard input/output
// or a TCP connection the door makes. The peer closing is the hang-up, and dropping DTR
// shuts the connection down.
#include <memory>
#include <string_view>

#include "platform/host/fd_line.h"

namespace platform::host {

class SocketLine final : public FdLine {
 public:
  explicit SocketLine(const LineEnds& ends) : FdLine(ends, -1) {}
  // Connects to "HOST:PORT" ("[v6 address]:PORT" too); null when it cannot.
  static std::unique_ptr<Line> Connect(std::string_view address);

  // On TCP only what is not yet sent counts: what is sent and not yet acknowledged has left,
  // and waiting for it would wait for the caller's delayed ACK (some 40 ms on every drain
  // before a program runs). On a local socket the whole queue.
  bool KernelQueueEmpty() const override;
  void HangUp() override;
  short HangUpEvents() const override;
  // A TCP line sends every write at once while a relay serves a child, as a serial line does
  // (Nagle's wait for the last small segment's ACK costs a relayed transfer some 40 % of its
  // throughput); off again, the setting the host gave the socket comes back. Meanwhile what
  // the caller sends is acknowledged at once: a caller's program that holds its next small
  // segment until the last one is acknowledged (Nagle's rule on its side) would otherwise wait
  // out our delayed ACK, 40 ms or more, at a protocol's turns (Zmodem's ZRINIT, then ZRPOS).
  void SendAtOnce(bool on) override;

 protected:
  ssize_t ReadSome(uint8_t* into, std::size_t size) override;
  ssize_t WriteSome(const uint8_t* bytes, std::size_t size) override;

 private:
  int host_no_delay_ = -1;    // TCP_NODELAY before SendAtOnce (-1: not changed)
  bool ack_at_once_ = false;  // a TCP line while a relay serves a child
};

}  // namespace platform::host
