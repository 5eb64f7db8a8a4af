// SPDX-License-Identifier: GPL-3.0-or-later
// Which kind of line each COM port setting opens, against real socket pairs and ptys: the kind
// decides how the line reads, writes and hangs up.
#include "platform/host/line_setting.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <typeinfo>

#include "platform/host/fd_line.h"
#include "platform/host/pty_line.h"
#include "platform/host/socket_line.h"
#include "platform/host/telnet_line.h"

namespace {

using platform::host::FdLine;
using platform::host::Line;
using platform::host::OpenLine;
using platform::host::PtyLine;
using platform::host::SocketLine;
using platform::host::TelnetLine;

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  int master = -1, slave = -1;
  std::string path;
};

TEST(LineSetting, EachSettingOpensItsKind) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Pty pty;
  ASSERT_GE(pty.slave, 0);

  const struct {
    std::string setting;
    const std::type_info& kind;
  } cases[] = {
      {"fd:" + std::to_string(pair[0]), typeid(SocketLine)},
      {"telnet:fd:" + std::to_string(pair[0]), typeid(TelnetLine)},
      // A pty handed over keeps what the BBS set; one named by its path takes the driver's.
      {"fd:" + std::to_string(pty.slave), typeid(FdLine)},
      {pty.path, typeid(PtyLine)},
      {"telnet:" + pty.path, typeid(TelnetLine)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const std::unique_ptr<Line> line = OpenLine(c.setting);
    ASSERT_TRUE(line);
    const Line& opened = *line;
    EXPECT_EQ(typeid(opened), c.kind);
  }
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
