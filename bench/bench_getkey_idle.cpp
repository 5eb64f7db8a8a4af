// SPDX-License-Identifier: GPL-3.0-or-later
// Doors waiting in GetKey for a key that does not come must sleep: how often they wake and
// how much processor time they take, for a local session, a caller on the FOSSIL path, a
// caller on the own UART driver's path (every one with a sysop watching on a terminal of its
// own) and 32 waiting nodes at once, measured side by side over the same seconds with their
// peers: `cat` blocked in a read of a terminal nobody types on, `sleep`, and a loop that wakes
// every 20 ms (a fixed time slice).
//
// Wakeups are the context switches of all of a process's threads (/proc/PID/task/*/status);
// processor time is the sum of their schedstat run times.
// Targets: at most 2 wakeups a second and under 0.02 % of a core per door; 32 doors under 1 %.
//
// Usage: bench_getkey_idle [seconds (10)] [nodes (32)]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/port.h"
#include "comm/uart_driver.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/host/host_machine.h"

namespace {

struct Usage {
  double cpu_seconds = 0;
  unsigned long long switches = 0;
};

unsigned long long FieldOf(const std::string& path, const char* name) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  char line[256];
  unsigned long long value = 0;
  const std::string prefix = std::string(name) + ":";
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::string(line).rfind(prefix, 0) == 0)
      value = std::strtoull(line + prefix.size(), nullptr, 10);
  }
  std::fclose(file);
  return value;
}

// Every thread of the process, summed.
Usage UsageOf(pid_t pid) {
  Usage usage;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return usage;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    FILE* file = std::fopen((task + "/schedstat").c_str(), "r");
    unsigned long long ns = 0;
    if (file != nullptr) {
      if (std::fscanf(file, "%llu", &ns) != 1) ns = 0;
      std::fclose(file);
    }
    usage.cpu_seconds += ns / 1e9;
    usage.switches += FieldOf(task + "/status", "voluntary_ctxt_switches") +
                      FieldOf(task + "/status", "nonvoluntary_ctxt_switches");
  }
  closedir(dir);
  return usage;
}

struct Pty {
  int master = -1;
  int hold = -1;  // keeps the slave open, so the master never reads as hung up
  std::string slave;
};

Pty OpenPty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
    std::perror("pty");
    std::exit(1);
  }
  pty.slave = ptsname(pty.master);
  pty.hold = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return pty;
}

enum class Line { kLocal, kFossil, kUart };

// A door on the host machine, waiting for a key: local, or with a caller on COM1 (FOSSIL)
// or COM2 (own UART driver) who types nothing.
pid_t StartDoor(Line line, const Pty& console, const Pty& caller) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("TORBAN_CONSOLE", console.slave.c_str(), 1);
  const int com = line == Line::kUart ? 2 : 1;
  if (line != Line::kLocal)
    setenv(("TORBAN_COM" + std::to_string(com)).c_str(), caller.slave.c_str(), 1);
  char name[] = "torban";
  char* args[] = {name, nullptr};
  platform::host::InstallHostMachine(1, args);
  comm::UartInit();
  door::DoorDefaults();
  door::DoorSession.MinutesLeft = 1000;
  if (line != Line::kLocal) {
    door::DoorSession.UseFossil = line == Line::kFossil;
    door::DoorSession.PortIndex = static_cast<int16_t>(com - 1);
    door::DoorSession.PortNumber = static_cast<uint16_t>(com);
    door::DoorSession.UartBase = comm::DefaultPortTable[com - 1].base;
    door::DoorSession.UartIrq = comm::DefaultPortTable[com - 1].irq;
    door::DoorSession.BaudRate = 38400;
    if (!comm::PortOpen()) {
      std::fprintf(stderr, "port did not open\n");
      _exit(1);
    }
  }
  for (;;) door::GetKey();
}

pid_t StartProgram(const char* program, const char* argument, int input) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (input >= 0) dup2(input, 0);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  execlp(program, program, argument, static_cast<char*>(nullptr));
  _exit(127);
}

pid_t StartTicker() {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (;;) poll(nullptr, 0, 20);
}

// Reads whatever the doors write to their terminals, so none of them ever blocks on output.
pid_t StartDrain(const std::vector<int>& masters) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<pollfd> fds;
  for (int fd : masters) fds.push_back({fd, POLLIN, 0});
  char buffer[4096];
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (pollfd& fd : fds) {
      if (fd.revents && read(fd.fd, buffer, sizeof buffer) <= 0) fd.fd = -1;
    }
  }
}

void End(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// One kind of waiting process (one or several of them) and what they used while measured.
struct Measured {
  const char* name;
  std::vector<pid_t> pids;
  Usage start, end;
  Usage Total() const {
    Usage total;
    for (pid_t pid : pids) {
      const Usage usage = UsageOf(pid);
      total.cpu_seconds += usage.cpu_seconds;
      total.switches += usage.switches;
    }
    return total;
  }
  // Per process.
  double WakeupsPerSecond(int seconds) const {
    return static_cast<double>(end.switches - start.switches) / seconds / pids.size();
  }
  double CorePercent(int seconds) const {
    return (end.cpu_seconds - start.cpu_seconds) / seconds * 100 / pids.size();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int nodes = argc > 2 ? std::atoi(argv[2]) : 32;

  std::vector<Pty> ptys;
  auto pty = [&ptys] {
    ptys.push_back(OpenPty());
    return ptys.back();
  };
  std::vector<Measured> runs = {
      {"local door, sysop watching", {}, {}, {}},   {"caller on the FOSSIL path", {}, {}, {}},
      {"caller on the UART path", {}, {}, {}},      {"each of the waiting nodes", {}, {}, {}},
      {"peer: cat blocked in read", {}, {}, {}},    {"peer: sleep", {}, {}, {}},
      {"peer: loop waking every 20 ms", {}, {}, {}}};
  const Pty none;
  runs[0].pids.push_back(StartDoor(Line::kLocal, pty(), none));
  runs[1].pids.push_back(StartDoor(Line::kFossil, pty(), pty()));
  runs[2].pids.push_back(StartDoor(Line::kUart, pty(), pty()));
  for (int i = 0; i < nodes; ++i) runs[3].pids.push_back(StartDoor(Line::kFossil, pty(), pty()));
  const Pty cat_input = pty();
  const int cat_fd = open(cat_input.slave.c_str(), O_RDONLY | O_NOCTTY);
  runs[4].pids.push_back(StartProgram("cat", nullptr, cat_fd));
  close(cat_fd);
  const std::string sleep_for = std::to_string(seconds + 60);
  runs[5].pids.push_back(StartProgram("sleep", sleep_for.c_str(), -1));
  runs[6].pids.push_back(StartTicker());
  std::vector<int> masters;
  for (const Pty& p : ptys) masters.push_back(p.master);
  const pid_t drain = StartDrain(masters);

  sleep(2);  // start-up over: the doors are waiting
  for (Measured& run : runs) run.start = run.Total();
  sleep(static_cast<unsigned>(seconds));
  for (Measured& run : runs) run.end = run.Total();
  for (Measured& run : runs)
    for (pid_t pid : run.pids) End(pid);
  End(drain);

  std::printf("%d s idle, side by side; %d waiting nodes\n", seconds, nodes);
  std::printf("%-32s %12s %16s\n", "", "wakeups/s", "% of a core");
  for (const Measured& run : runs) {
    std::printf("%-32s %12.2f %16.4f\n", run.name, run.WakeupsPerSecond(seconds),
                run.CorePercent(seconds));
  }
  const Measured& all = runs[3];
  const double all_percent = all.CorePercent(seconds) * nodes;
  std::printf("%-32s %12.2f %16.4f\n", "all waiting nodes together",
              all.WakeupsPerSecond(seconds) * nodes, all_percent);

  const Measured& ticker = runs[6];
  const Measured& cat = runs[4];
  bool met = all_percent < 1.0;
  for (int i = 0; i < 4; ++i) {
    const Measured& door = runs[i];
    const double wakeups = door.WakeupsPerSecond(seconds);
    std::printf(
        "%s: %.2f wakeups/s more than cat, ratio to the 20 ms loop %.3f (wakeups) %.3f "
        "(time)\n",
        door.name, wakeups - cat.WakeupsPerSecond(seconds),
        wakeups / ticker.WakeupsPerSecond(seconds),
        door.CorePercent(seconds) / ticker.CorePercent(seconds));
    met = met && wakeups <= 2.0 && door.CorePercent(seconds) < 0.02;
  }
  std::printf("targets (<= 2 wakeups/s and < 0.02 %% per door, < 1 %% for %d nodes): %s\n", nodes,
              met ? "met" : "NOT met");
  return met ? 0 : 1;
}
