// SPDX-License-Identifier: GPL-3.0-or-later
// Output cost. (1) 2,000 characters through Print in a local session with a headless
// console, against the 50 us target and against a peer that only copies the same bytes
// into a 4,000-byte screen. (2) A full-screen change on a terminal console reaches the
// terminal in one write system call (counted from /proc/self/io), against a peer that
// writes per character as a naive console would.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "door/screen_io.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/host/host_machine.h"
#include "platform/machine.h"

namespace {

double CpuMicros() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

long WriteCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

// (2), in a child whose console is a pseudo-terminal drained by a reader thread.
int RedrawChild() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  setenv("TORBAN_CONSOLE", ptsname(master), 1);
  std::thread([master] {
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  }).detach();
  char name[] = "torban";
  char* args[] = {name, nullptr};
  platform::host::InstallHostMachine(1, args);
  platform::Console& console = *platform::TheMachine().console;
  console.Present();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      uint8_t* cell = console.ScreenMemory() + ((row - 1) * 80 + col - 1) * 2;
      cell[0] = static_cast<uint8_t>(0xB0 + (row + col) % 3);
      cell[1] = static_cast<uint8_t>(0x10 + col % 7);
    }
  const long before = WriteCalls();
  console.Present();
  const long redraw_writes = WriteCalls() - before;
  std::printf(
      "Full-screen redraw on a terminal: %ld write call(s); per-cell peer: 2000 calls;"
      " ratio %.4f\n",
      redraw_writes, redraw_writes / 2000.0);
  const long idle_before = WriteCalls();
  console.Present();
  std::printf("Unchanged screen presented again: %ld write call(s)\n", WriteCalls() - idle_before);
  std::fflush(stdout);
  return redraw_writes == 1 ? 0 : 1;
}

}  // namespace

int main() {
  pid_t child = fork();
  if (child == 0) _exit(RedrawChild());
  int status = 0;
  waitpid(child, &status, 0);
  const bool redraw_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;

  // (1) Print in a local session, headless console.
  setenv("TORBAN_CONSOLE", "none", 1);
  char name[] = "torban";
  char* args[] = {name, nullptr};
  platform::host::InstallHostMachine(1, args);
  door::DoorDefaults();
  platform::Console& console = *platform::TheMachine().console;
  console.SetWindow(1, 1, 80, 24);

  std::string text;
  for (int i = 0; text.size() < 2000; ++i) text += static_cast<char>('A' + i % 26);
  constexpr int kRounds = 2000;

  const double print_start = CpuMicros();
  for (int r = 0; r < kRounds; ++r)
    for (std::size_t at = 0; at < text.size(); at += 250)
      door::Print(std::string_view(text).substr(at, 250));
  const double print_us = (CpuMicros() - print_start) / kRounds;

  uint8_t screen[platform::kScreenBytes];
  const double copy_start = CpuMicros();
  for (int r = 0; r < kRounds; ++r) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      screen[i * 2] = static_cast<uint8_t>(text[i]);
      screen[i * 2 + 1] = 7;
    }
    asm volatile("" : : "r"(screen) : "memory");
  }
  const double copy_us = (CpuMicros() - copy_start) / kRounds;
  std::printf(
      "Print of 2000 characters (local, headless): %.2f us CPU; target 50 us: ratio %.3f;"
      " byte-copy peer %.2f us: ratio %.1f\n",
      print_us, print_us / 50, copy_us, copy_us > 0 ? print_us / copy_us : 0.0);
  return print_us < 50 && redraw_ok ? 0 : 1;
}
