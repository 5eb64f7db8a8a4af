// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string_view>

#include "app/program_flow.h"
#include "platform/host/host_machine.h"

namespace {

constexpr char kUsage[] = "usage: torban DROPFILE [/I[:base,irq[,speed]]] [CFGFILE]\n";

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
  if (argc > 1 && std::string_view(argv[1]).starts_with("--")) return RunOption(argv[1]);
  platform::host::InstallHostMachine(argc, argv);
  TorbanMain();
}
