// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/host_machine.h"

#include "platform/host/caller_screen_host.h"
#include "platform/host/clock_host.h"
#include "platform/host/console_terminal.h"
#include "platform/host/ems_driver.h"
#include "platform/host/execute_host.h"
#include "platform/host/fossil_driver.h"
#include "platform/host/host_files.h"
#include "platform/host/memory_host.h"
#include "platform/host/serial_stream_table.h"
#include "platform/host/stop_request.h"
#include "platform/host/system_host.h"
#include "platform/host/uart_emulated_bus.h"
#include "platform/host/xms_driver.h"
#include "platform/machine.h"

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
  InstallStopSignals();

  // DOS file services.
  static std::unique_ptr<Files> files = MakeHostFiles(HostFilesSettingsFromProcess());
  machine.files = files.get();

  // FOSSIL and the emulated UARTs.
  static FossilDriver fossil;
  static EmulatedUartBus uart_bus(ComLine, MarkSerialStreamsDue);
  machine.fossil = &fossil;
  machine.uart_bus = &uart_bus;
  static HostCallerScreen caller_screen;
  machine.caller_screen = &caller_screen;

  // Conventional memory, EMS, XMS and execute.
  {
    // The door as DOS would have loaded it: its environment, a 128 KB own block and one
    // further 32 KB block it allocated, the rest of conventional memory free.
    static HostMemory memory(*machine.files);
    std::string environment;
    for (const std::string& variable : machine.files->Environment()) {
      environment += variable;
      environment.push_back('\0');
    }
    memory.LayOutProgram(environment, machine.system->ProgramPath(), 0x2000, 0x0800);
    machine.memory = &memory;
    if (const ExpandedSetting ems = EmsSettingFromProcess(); ems.kilobytes > 0) {
      static EmsDriver driver(memory, ems.kilobytes, ems.bcd_version);
      machine.ems = &driver;
    }
    if (const uint32_t xms = XmsKilobytesFromProcess(); xms > 0) {
      static XmsDriver driver(memory, xms);
      machine.xms = &driver;
    }
    static HostRunner runner(memory, *machine.files);
    machine.runner = &runner;
  }
}

}  // namespace platform::host
