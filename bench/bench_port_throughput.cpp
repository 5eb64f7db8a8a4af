// SPDX-License-Identifier: GPL-3.0-or-later
// Port throughput: the bytes of a long browsing session sent to a caller on a pseudo-terminal
// by the door's own output routine on the host machine (FOSSIL path and own UART driver
// path; per byte the full carrier watchdog - clock, sysop keyboard on a watching sysop's
// terminal, carrier - then the port layer), against `cat` writing the same bytes to the same
// kind of pseudo-terminal. The caller's side is the same reader thread in every run.
// Target: 1.2 MB/s on both paths, headroom of 100 times the fastest line the door programs.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "comm/port.h"
#include "comm/uart_driver.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "platform/host/host_machine.h"
#include "platform/host/serial_stream_table.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Area lists, picture pages with the bar moving over them, colour changes and cursor moves:
// what the browser sends, repeated until the session is long.
std::string BrowsingSession(size_t size) {
  std::string out;
  int page = 0;
  while (out.size() < size) {
    out += "\033[0;1;40;37m  \033[2J\033[0;1;44;33m AREA " + std::to_string(page % 30 + 1) +
           " \033[0;40;36m\n\r";
    for (int i = 0; i < 90; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "\033[%d;%dH\033[0;40;%dm%3d PIC%05d.GIF ", i / 3 + 3,
                    (i % 3) * 26 + 1, i == page % 90 ? 47 : 37, i + 1, page * 90 + i);
      out += name;
    }
    out += "\033[24;1H\033[0;1;40;32mCommand (? for help): \033[K";
    ++page;
  }
  out.resize(size);
  return out;
}

struct Pty {
  int master = -1;
  int hold = -1;  // keeps the slave side open so the master never reads as hung up
  std::string slave;
};

Pty OpenPty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(pty.master);
  unlockpt(pty.master);
  pty.slave = ptsname(pty.master);
  int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  pty.hold = fd;
  return pty;
}

// Drains the master until `expected` bytes have arrived; returns when they have.
class Reader {
 public:
  Reader(int fd, size_t expected)
      : thread_([this, fd, expected] {
          char buf[65536];
          size_t got = 0;
          while (got < expected) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
          }
          received_ = got;
        }) {}
  size_t Join() {
    thread_.join();
    return received_;
  }

 private:
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

double TimeCat(const Pty& pty, const std::string& file, size_t size) {
  Reader reader(pty.master, size);
  auto start = Clock::now();
  int out = open(pty.slave.c_str(), O_WRONLY | O_NOCTTY);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  const char* argv[] = {"cat", file.c_str(), nullptr};
  pid_t pid;
  posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ);
  close(out);
  waitpid(pid, nullptr, 0);
  size_t got = reader.Join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (got != size) std::fprintf(stderr, "cat: %zu of %zu bytes\n", got, size);
  return seconds;
}

// The caller of COM1 (FOSSIL runs) or COM2 (UART runs) is on pty.
double TimePort(const Pty& pty, const std::string& bytes, bool use_fossil) {
  int com = use_fossil ? 1 : 2;
  setenv(("TORBAN_COM" + std::to_string(com)).c_str(), pty.slave.c_str(), 1);
  door::DoorDefaults();
  door::DoorSession.UseFossil = use_fossil;
  door::DoorSession.PortIndex = static_cast<int16_t>(com - 1);
  door::DoorSession.PortNumber = static_cast<uint16_t>(com);
  door::DoorSession.UartBase = comm::DefaultPortTable[com - 1].base;
  door::DoorSession.UartIrq = comm::DefaultPortTable[com - 1].irq;
  door::DoorSession.BaudRate = 38400;
  door::DoorSession.MinutesLeft = 1000;

  Reader reader(pty.master, bytes.size());
  auto start = Clock::now();
  timespec cpu_start, cpu_end;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
  if (!comm::PortOpen()) {
    std::fprintf(stderr, "port did not open\n");
    std::exit(1);
  }
  door::RemoteSend(bytes);
  comm::PortRelease();
  platform::host::CloseSerialStreams();  // what the end of the process does
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
  size_t got = reader.Join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (got != bytes.size()) std::fprintf(stderr, "port: %zu of %zu bytes\n", got, bytes.size());
  double cpu = static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) +
               static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e9;
  std::printf("  %s: %.1f ns per byte wall, %.1f ns per byte on the door's processor\n",
              use_fossil ? "FOSSIL" : "UART", seconds * 1e9 / static_cast<double>(bytes.size()),
              cpu * 1e9 / static_cast<double>(bytes.size()));
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  size_t size = argc > 1 ? std::stoul(argv[1]) : 16u << 20;
  // A second argument, "fossil" or "uart", measures that path alone (for profiling).
  const std::string only = argc > 2 ? argv[2] : "";
  std::string bytes = BrowsingSession(size);
  std::string file = "/tmp/torban_bench_session." + std::to_string(getpid());
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  // A sysop watches on a terminal of its own, so every byte's keyboard test is a real one.
  Pty cat_pty = OpenPty(), fossil_pty = OpenPty(), uart_pty = OpenPty(), sysop = OpenPty();
  setenv("TORBAN_CONSOLE", sysop.slave.c_str(), 1);
  std::thread([master = sysop.master] {
    char buf[65536];
    while (read(master, buf, sizeof buf) > 0) {
    }
  }).detach();
  char name[] = "torban";
  char* args[] = {name, nullptr};
  platform::host::InstallHostMachine(1, args);
  comm::UartInit();

  // Best of three for each, so a busy machine disturbs the ratio less.
  double cat = 1e9, via_fossil = 1e9, via_uart = 1e9;
  for (int round = 0; round < 3; ++round) {
    cat = std::min(cat, TimeCat(cat_pty, file, size));
    if (only != "uart") via_fossil = std::min(via_fossil, TimePort(fossil_pty, bytes, true));
    if (only != "fossil") via_uart = std::min(via_uart, TimePort(uart_pty, bytes, false));
  }
  unlink(file.c_str());
  const double mb = static_cast<double>(size) / 1e6;
  constexpr double kTargetMb = 1.2;  // 100 x 115,200 bps (11.5 Mbit/s), rounded up
  std::printf("session bytes: %.1f MB to a caller on a pty; target %.2f MB/s\n", mb, kTargetMb);
  std::printf("cat:          %7.1f MB/s\n", mb / cat);
  bool met = true;
  auto report = [&](const char* name, double seconds) {
    const double rate = mb / seconds;
    std::printf("%s  %7.1f MB/s  ratio to cat %.2f  ratio to target %.1f\n", name, rate,
                cat / seconds, rate / kTargetMb);
    met = met && rate >= kTargetMb;
  };
  if (only != "uart") report("FOSSIL path:", via_fossil);
  if (only != "fossil") report("UART path:  ", via_uart);
  return met ? 0 : 1;
}
