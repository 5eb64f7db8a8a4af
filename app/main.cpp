// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_flow.h"
#include "platform/host/host_machine.h"

int main(int argc, char** argv) {
  platform::host::InstallHostMachine(argc, argv);
  TorbanMain();
}
