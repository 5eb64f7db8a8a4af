// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/door_check.h"
#include "app/notices.h"
#include "app/program_flow.h"
#include "app/work_paths.h"
#include "door/session.h"
#include "platform/host/door_copy.h"
#include "platform/host/host_machine.h"

namespace {

constexpr char kUsage[] =
    "usage: torban DROPFILE [/I[:base,irq[,speed]]] [CFGFILE]\n"
    "       torban --check [CFGFILE] [DROPFILE]   (in the door directory, as the BBS's user)\n"
    "       torban --version | --help\n";

// Prints one line per finding, the ones to act on marked; 0 when all is well.
int RunCheck(int argc, char** argv) {
  platform::host::InstallHostMachine(1, argv);
  door::DoorDefaults();
  app::LogPath = app::ProgramDirectory() + "TORBAN.LOG";
  const std::vector<std::string> words(argv + 2, argv + argc);
  int problems = 0;
  for (const app::CheckFinding& finding : app::CheckDoor(words)) {
    std::printf("%s %s\n", finding.ok ? "  ok:" : "fix:", finding.text.c_str());
    if (!finding.ok) ++problems;
  }
  if (problems == 0) {
    std::printf("All well: the door is ready for callers.\n");
  } else {
    std::printf("%d finding%s to fix.\n", problems, problems == 1 ? "" : "s");
  }
  return problems == 0 ? 0 : 1;
}

// A first word beginning with "--" is an option for whoever installs the door, never a drop
// file: a BBS always names its drop file first.
int RunOption(std::string_view option) {
  if (option == "--version") {
    std::printf("torban %s\n", TORBAN_VERSION);
    return 0;
  }
  if (option == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fprintf(stderr, "torban: unknown option %.*s\n%s", static_cast<int>(option.size()),
               option.data(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]).starts_with("--")) {
    if (std::string_view(argv[1]) != "--check") return RunOption(argv[1]);
    platform::host::RunFromDoorDirectory(argv);
    return RunCheck(argc, argv);
  }
  platform::host::RunFromDoorDirectory(argv);
  platform::host::InstallHostMachine(argc, argv);
  app::TorbanMain();
}
