// SPDX-License-Identifier: GPL-3.0-or-later
// What swapping costs an outside program: a swapped execution of /bin/true on each medium
// (program search, the door's 160 KB written out and read back, the chain freed and
// reclaimed) against the plain DOS execute of the same program (the host process start).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "exec/swap_exec.h"
#include "platform/files.h"
#include "platform/host/ems_driver.h"
#include "platform/host/execute_host.h"
#include "platform/host/memory_host.h"
#include "platform/host/system_host.h"
#include "platform/host/xms_driver.h"
#include "platform/machine.h"

namespace {

constexpr int kRounds = 40;

template <typename F>
double BestMilliseconds(F&& run) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // The disk medium's file goes to the temporary directory.
  const std::string swap_dir = std::filesystem::temp_directory_path().string();
  setenv("TMP", swap_dir.c_str(), 1);
  platform::Machine& machine = platform::TheMachine();
  std::unique_ptr<platform::Files> files = platform::StandaloneFiles();
  machine.files = files.get();
  machine.system = &platform::host::HostSystem(argc, argv);
  platform::host::HostMemory memory(*files);
  memory.LayOutProgram("PATH=C:\\BIN", "C:\\TORBAN.EXE", 0x2000, 0x0800);
  machine.memory = &memory;
  platform::host::EmsDriver ems(memory, 4096, 0x40);
  platform::host::XmsDriver xms(memory, 4096);
  machine.ems = &ems;
  machine.xms = &xms;
  platform::host::HostRunner runner(memory, *files);
  machine.runner = &runner;

  const std::string program = files->DosPath("/bin/true");

  const double plain = BestMilliseconds([&] { runner.Execute(program, ""); });
  std::printf("plain execute of /bin/true: %.3f ms (best of %d)\n", plain, kRounds);
  struct Medium {
    const char* name;
    uint16_t options;
  } media[] = {{"XMS", exec::SwapUseXms}, {"EMS", exec::SwapUseEms}, {"disk", exec::SwapUseDisk}};
  for (const Medium& medium : media) {
    uint16_t result = 0;
    const double swapped =
        BestMilliseconds([&] { result = exec::SwapExec(program, "", medium.options); });
    std::printf("swapped to %-4s: %.3f ms, %.2fx the plain execute (result %u)\n", medium.name,
                swapped, swapped / plain, result);
  }
  return 0;
}
