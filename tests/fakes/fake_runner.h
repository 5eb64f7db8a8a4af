// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS execute for tests: records what it was asked to run and what the child would have
// inherited, and runs a test's stand-in for the child (which may use or keep memory).
#include <functional>
#include <string>
#include <vector>

#include "platform/memory.h"

class FakeMemory;

class FakeRunner : public platform::ProgramRunner {
 public:
  explicit FakeRunner(FakeMemory& memory) : memory_(memory) {}
  uint16_t Execute(std::string_view program, std::string_view tail) override;
  uint16_t ReturnCode() override { return return_code; }
  std::string ErrorText() override { return error_text; }

  struct Run {
    std::string program;
    std::string tail;
    std::string standard[3];        // what handles 0, 1, 2 stand for
    std::vector<int> open_handles;  // handles of the table open for the child
  };
  std::vector<Run> runs;
  uint16_t execute_error = 0;
  uint16_t return_code = 0;
  std::string error_text;  // what the child said on its error output
  std::function<void(FakeMemory&)> child;
  // A child that uses all the memory it was given: every free block's bytes overwritten.
  static void UseAllFreeMemory(FakeMemory& memory);

 private:
  FakeMemory& memory_;
};
