// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP line while a relay serves a child, against a real connection over loopback.
#include "platform/host/socket_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using platform::host::LineEnds;
using platform::host::SocketLine;

int Option(int fd, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, name, &value, &size), 0);
  return value;
}

void SetOption(int fd, int name, int value) {
  ASSERT_EQ(setsockopt(fd, IPPROTO_TCP, name, &value, sizeof value), 0);
}

// The door's end and the caller's of one connection.
struct Connection {
  Connection() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    caller = socket(AF_INET, SOCK_STREAM, 0);
    connect(caller, reinterpret_cast<sockaddr*>(&address), size);
    door = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~Connection() {
    close(door);
    close(caller);
  }
  int door = -1, caller = -1;
};

// What the caller sends is acknowledged at once while relayed, so that a caller holding its
// next small segment for that ACK is not held; Nagle is off meanwhile, and afterwards the
// socket is as the host set it.
TEST(SocketLine, RelayedTcpSendsAndAcknowledgesAtOnceThenIsAsTheHostSetIt) {
  for (const int host_no_delay : {0, 1}) {
    SCOPED_TRACE(host_no_delay);
    Connection connection;
    ASSERT_GE(connection.door, 0);
    SetOption(connection.door, TCP_NODELAY, host_no_delay);
    SocketLine line(LineEnds{.read_fd = connection.door, .write_fd = connection.door});
    line.SendAtOnce(true);
    EXPECT_EQ(Option(connection.door, TCP_NODELAY), 1);

    SetOption(connection.door, TCP_QUICKACK, 0);  // ACKs delayed, as in a conversation
    ASSERT_EQ(write(connection.caller, "k", 1), 1);
    pollfd ready{connection.door, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    uint8_t byte = 0;
    EXPECT_EQ(line.Read(&byte, 1).size, 1u);
    EXPECT_EQ(Option(connection.door, TCP_QUICKACK), 1);

    line.SendAtOnce(false);
    EXPECT_EQ(Option(connection.door, TCP_NODELAY), host_no_delay);
  }
}

}  // namespace
