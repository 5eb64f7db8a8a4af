// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS execute as a host child process: the program's DOS path resolved to its host file,
// the command tail split into arguments (DOS absolute paths become host paths), the child
// started in the host directory of the current DOS directory with the environment, the
// standard handles of the handle table and no other descriptor; memory given to the child
// as DOS gives it, and taken back when it has ended.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/host/memory_host.h"
#include "platform/memory.h"

namespace platform::host {

class HostRunner : public ProgramRunner {
 public:
  HostRunner(HostMemory& memory, Files& files) : memory_(memory), files_(files) {}
  uint16_t Execute(std::string_view program, std::string_view tail) override;
  uint16_t ReturnCode() override { return return_code_; }
  std::string ErrorText() override { return error_text_; }

  // The words of a command tail: blanks separate, double quotes group (and go).
  static std::vector<std::string> Words(std::string_view tail);
  // The child's argument words: the tail's words, an absolute DOS path on a mapped drive
  // becoming its host path.
  std::vector<std::string> Arguments(std::string_view tail);

 private:
  HostMemory& memory_;
  Files& files_;
  uint16_t return_code_ = 0;
  std::string error_text_;
};

}  // namespace platform::host
