// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs the Linux implementation of every platform family into TheMachine().
namespace platform::host {

void InstallHostMachine(int argc, char** argv);

}  // namespace platform::host
