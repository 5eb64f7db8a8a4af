// SPDX-License-Identifier: GPL-3.0-or-later
// A door waiting in GetKey for a key that does not come must use next to no processor time.
// The door (a local session, its console on a pseudo-terminal as a sysop's would be) waits
// for N seconds (default 10); its processor time is compared with that of `sleep N` run
// beside it, and with the whole wait. Target: under 0.5 % of one core.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/screen_io.h"
#include "door/session.h"
#include "platform/host/host_machine.h"

namespace {

double CpuSeconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// Runs the child for `seconds`, kills it and answers its processor time.
double MeasureChild(pid_t child, int seconds) {
  sleep(static_cast<unsigned>(seconds));
  kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return CpuSeconds(usage);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty");
    return 1;
  }
  const std::string console = ptsname(master);

  pid_t door = fork();
  if (door == 0) {
    setenv("TORBAN_CONSOLE", console.c_str(), 1);
    char name[] = "torban";
    char* args[] = {name, nullptr};
    platform::host::InstallHostMachine(1, args);
    DoorDefaults();
    GetKey();
    _exit(0);
  }
  pid_t peer = fork();
  if (peer == 0) {
    const std::string s = std::to_string(seconds + 1);
    execlp("sleep", "sleep", s.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Keep the console's output flowing while both wait.
  pid_t drain = fork();
  if (drain == 0) {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  const double door_cpu = MeasureChild(door, seconds);
  kill(peer, SIGKILL);
  int status = 0;
  rusage peer_usage{};
  wait4(peer, &status, 0, &peer_usage);
  kill(drain, SIGKILL);
  waitpid(drain, &status, 0);
  const double peer_cpu = CpuSeconds(peer_usage);

  const double share = door_cpu / seconds * 100;
  std::printf("GetKey idle for %d s: door %.4f s CPU (%.3f %% of a core), sleep %.4f s CPU\n",
              seconds, door_cpu, share, peer_cpu);
  std::printf("ratio door/target(0.5 %%): %.3f   door/sleep: %.1f\n", share / 0.5,
              peer_cpu > 0 ? door_cpu / peer_cpu : 0.0);
  return share < 0.5 ? 0 : 1;
}
