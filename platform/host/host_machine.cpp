// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/host_machine.h"

#include "platform/host/fossil_driver.h"
#include "platform/host/serial_stream_table.h"
#include "platform/host/uart_emulated_bus.h"
#include "platform/machine.h"

#include "platform/host/clock_host.h"
#include "platform/host/console_terminal.h"
#include "platform/host/system_host.h"

namespace platform::host {

void InstallHostMachine(int argc, char** argv) {
  Machine& machine = TheMachine();
  (void)machine;
  (void)argc;
  (void)argv;

  // Console, keyboard, clock and system.
  machine.console = &HostConsole();
  machine.keyboard = &HostKeyboard();
  machine.clock = &HostClock();
  machine.system = &HostSystem(argc, argv);

  // DOS file services.


  // FOSSIL and the emulated UARTs.
  static FossilDriver fossil;
  static EmulatedUartBus uart_bus(ComLine, MarkSerialStreamsDue);
  machine.fossil = &fossil;
  machine.uart_bus = &uart_bus;

  // Conventional memory, EMS, XMS and execute.


}

}  // namespace platform::host
