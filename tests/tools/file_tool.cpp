// SPDX-License-Identifier: GPL-3.0-or-later
// A second program on the host for the end-to-end tests of the file services, going through
// the same platform layer as the door:
//   torban_file_tool hold PATH MODE     opens PATH with the open-mode byte MODE (hex), says
//                                       "held", and closes it at a line or the end of input
//   torban_file_tool append PATH COUNT TAG
//                                       AppendLine "TAG n ..." for n = 1..COUNT; the exit
//                                       code is the number of failed appends (at most 255)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "door/file_helpers.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/host/host_machine.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  platform::host::InstallHostMachine(argc, argv);
  door::DoorSession.MultitaskerKind = 1;  // retry pauses give up the processor
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "hold" && argc == 4) {
    platform::Files& files = *platform::TheMachine().files;
    uint16_t handle = 0;
    uint16_t result =
        files.Open(argv[2], static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 16)), handle);
    if (result != platform::kDosOk) {
      std::cout << "error " << result << std::endl;
      return 1;
    }
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (files.Close(handle) != 0) return 1;
    std::cout << "released" << std::endl;
    return 0;
  }
  if (command == "append" && argc == 5) {
    int count = std::atoi(argv[3]);
    int failed = 0;
    for (int i = 1; i <= count; ++i) {
      // Long enough that a torn write or a lost update would show.
      std::string line = std::string(argv[4]) + " " + std::to_string(i) + " " +
                         std::string(60 + i % 50, static_cast<char>('a' + i % 26));
      if (!door::AppendLine(argv[2], line)) ++failed;
    }
    return failed > 255 ? 255 : failed;
  }
  std::cerr << "usage: torban_file_tool hold PATH MODE | append PATH COUNT TAG\n";
  return 2;
}
