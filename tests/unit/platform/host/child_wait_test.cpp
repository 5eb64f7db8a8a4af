// SPDX-License-Identifier: GPL-3.0-or-later
// The wait for a child program while the caller's line is watched: real processes, a caller
// on a socket pair.
#include "platform/host/child_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/host/serial_stream.h"

namespace {

using platform::host::ChildEnd;
using platform::host::SerialStream;

// Starts `script` under sh as the leader of its own group; its standard output is `out`.
pid_t StartGroup(const std::string& script, int out) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    signal(SIGHUP, SIG_DFL);  // the stream's opening ignores it in this process
    dup2(out, 1);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t paren = text.rfind(')');
  return paren != std::string::npos && text.size() > paren + 2 && text[paren + 2] != 'Z';
}

// A signalled process may take a moment to go.
bool Alive(pid_t pid) {
  for (int i = 0; i < 100 && Running(pid); ++i) usleep(10000);
  return Running(pid);
}

TEST(ChildWait, CallerLeavingEndsTheWholeGroup) {
  struct Case {
    const char* name;
    const char* script;  // prints the pid of the program it starts, then waits
    bool hang_up;
    ChildEnd end;
    int exit_code;  // -1: ended by a signal
    int signal;
  } cases[] = {
      {"ends by itself", "echo $$; exit 3", false, ChildEnd::kExited, 3, 0},
      {"hung", "sleep 60 & echo $!; wait", true, ChildEnd::kCallerGone, -1, SIGHUP},
      {"deaf to hang-up", "trap '' HUP; sleep 60 & echo $!; wait", true, ChildEnd::kCallerGone, -1,
       SIGKILL},
  };
  constexpr int kGraceMs = 300;
  for (const Case& c : cases) {
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
    auto stream = SerialStream::Open("fd:" + std::to_string(line[0]));
    ASSERT_TRUE(stream);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = StartGroup(c.script, report[1]);
    close(report[1]);
    char text[32] = {};
    ASSERT_GT(read(report[0], text, sizeof text - 1), 0) << c.name;
    close(report[0]);
    const pid_t started = std::stoi(text);

    const auto begin = std::chrono::steady_clock::now();
    if (c.hang_up) close(line[1]);
    platform::host::LineWatch watch(*stream);
    platform::host::ChildDuty* duties[] = {&watch};
    const auto outcome = platform::host::WaitForChild(pid, duties, kGraceMs);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - begin)
                          .count();

    EXPECT_EQ(outcome.end, c.end) << c.name;
    if (c.exit_code >= 0) {
      EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == c.exit_code);
      EXPECT_TRUE(stream->Carrier()) << c.name;
      close(line[1]);
    } else {
      EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == c.signal)
          << c.name << " " << outcome.status;
      EXPECT_FALSE(stream->Carrier()) << "the line is lost from then on";
      EXPECT_FALSE(Alive(started)) << c.name << ": the program the child started";
      EXPECT_LT(took, kGraceMs + 500) << c.name;
      if (c.signal == SIGKILL) {
        EXPECT_GE(took, kGraceMs) << c.name;
      }
    }
    if (Running(started)) kill(started, SIGKILL);
  }
}

}  // namespace
