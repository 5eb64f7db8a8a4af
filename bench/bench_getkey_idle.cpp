// SPDX-License-Identifier: GPL-3.0-or-later
// A door waiting in GetKey for a key that does not come must use next to no processor time.
// The door (a local session, its console on a pseudo-terminal as a sysop's would be) waits;
// after a second to settle, its processor time over N seconds (default 10, read from
// /proc/PID/schedstat) is compared with that of `sleep` run beside it over the same
// seconds, with a bare loop that only wakes as often as the door's time slices do (the
// least any waiter polling at that rate can cost here), and with the wait itself.
// Target: under 0.5 % of one core.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/screen_io.h"
#include "door/session.h"
#include "platform/host/host_machine.h"

namespace {

// Processor time the process has had so far, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  FILE* file = std::fopen(path.c_str(), "r");
  unsigned long long ns = 0;
  if (file != nullptr) {
    if (std::fscanf(file, "%llu", &ns) != 1) ns = 0;
    std::fclose(file);
  }
  return ns / 1e9;
}

void End(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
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
    const std::string s = std::to_string(seconds + 5);
    execlp("sleep", "sleep", s.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_t ticker = fork();
  if (ticker == 0) {
    for (;;) poll(nullptr, 0, 20);
  }
  // Keep the console's output flowing while both wait.
  pid_t drain = fork();
  if (drain == 0) {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  sleep(1);
  const double door_start = CpuSeconds(door);
  const double peer_start = CpuSeconds(peer);
  const double ticker_start = CpuSeconds(ticker);
  sleep(static_cast<unsigned>(seconds));
  const double door_cpu = CpuSeconds(door) - door_start;
  const double peer_cpu = CpuSeconds(peer) - peer_start;
  const double ticker_cpu = CpuSeconds(ticker) - ticker_start;
  End(door);
  End(peer);
  End(ticker);
  End(drain);

  const double share = door_cpu / seconds * 100;
  std::printf("GetKey idle for %d s: door %.4f s CPU (%.3f %% of a core), sleep %.4f s CPU\n",
              seconds, door_cpu, share, peer_cpu);
  std::printf("bare 20 ms poll loop: %.4f s CPU; ratio door/loop: %.2f\n", ticker_cpu,
              ticker_cpu > 0 ? door_cpu / ticker_cpu : 0.0);
  if (peer_cpu > 0)
    std::printf("ratio door/target(0.5 %%): %.3f   door/sleep: %.1f\n", share / 0.5,
                door_cpu / peer_cpu);
  else
    std::printf("ratio door/target(0.5 %%): %.3f   (sleep used no measurable time)\n", share / 0.5);
  return share < 0.5 ? 0 : 1;
}
