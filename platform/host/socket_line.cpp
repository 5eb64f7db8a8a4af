// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/socket_line.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace platform::host {

// The split is at the last colon, so the colons of a v6 address stay in the host: "[::1]:23" gives
// "[::1]" and "23".
std::unique_ptr<Line> SocketLine::Connect(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return nullptr;
  std::string host(address.substr(0, colon));
  const std::string port(address.substr(colon + 1));
  // getaddrinfo takes a v6 address only without its brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return nullptr;
  int fd = -1;
  // Addresses are tried in the resolver's order until one connects; fd is back at -1 after each
  // failure, which the test below the loop relies on.
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) return nullptr;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Set only now, so that the connect above waits for its result instead of returning EINPROGRESS.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_unique<SocketLine>(LineEnds{.read_fd = fd, .write_fd = fd, .own_read = true});
}

ssize_t SocketLine::ReadSome(uint8_t* into, std::size_t size) {
  const ssize_t n = recv(ReadFd(), into, size, MSG_DONTWAIT);
  if (n > 0 && ack_at_once_) {
    // Not lasting: the kernel goes back to delaying ACKs by itself, so it is asked each time.
    const int one = 1;
    setsockopt(ReadFd(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }
  return n;
}

ssize_t SocketLine::WriteSome(const uint8_t* bytes, std::size_t size) {
  // Without MSG_NOSIGNAL, a write after the peer closed would raise SIGPIPE, which by default ends
  // the process.
  return send(WriteFd(), bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool SocketLine::KernelQueueEmpty() const {
  int queued = 0;
  if (ioctl(WriteFd(), SIOCOUTQNSD, &queued) == 0) return queued == 0;
  return FdLine::KernelQueueEmpty();
}

void SocketLine::HangUp() {
  // This ends the connection itself, for every descriptor that shares it, and leaves the
  // descriptor open.
  shutdown(ReadFd(), SHUT_RDWR);
}

short SocketLine::HangUpEvents() const {
  return POLLRDHUP;
}

void SocketLine::SendAtOnce(bool on) {
  const int fd = WriteFd();
  if (!on) {
    ack_at_once_ = false;
    if (host_no_delay_ >= 0) {
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &host_no_delay_, sizeof host_no_delay_);
      host_no_delay_ = -1;
    }
    return;
  }
  int was = 0;
  socklen_t size = sizeof was;
  // Not TCP (a local socket): nothing to change.
  if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &was, &size) != 0) return;
  ack_at_once_ = true;
  // host_no_delay_ only ever becomes 0: an option already on needs no undoing, and a repeated call
  // must not take our own 1 for the host's setting.
  if (was || host_no_delay_ >= 0) return;
  const int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0) host_no_delay_ = 0;
}

}  // namespace platform::host
