// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A machine for the execution tests: drive C: a private directory, a program laid out in
// conventional memory (environment, own block, one further block), DOS 6.22, a recording
// runner, no EMS or XMS until a test installs them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "exec/program_search.h"
#include "exec/swap_exec.h"
#include "platform/machine.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fake_memory.h"
#include "tests/fakes/fake_runner.h"
#include "tests/fakes/fake_system.h"
#include "tests/fakes/host_drive_files.h"

// File services whose environment the test sets (in the DOS form the door sees).
class ExecFiles : public HostDriveFiles {
 public:
  std::string EnvironmentValue(std::string_view name) override {
    const auto value = environment.find(std::string(name));
    return value == environment.end() ? std::string() : value->second;
  }
  std::map<std::string, std::string> environment;
};

class ExecTest : public ::testing::Test {
 protected:
  // Paragraphs of the laid-out blocks.
  static constexpr uint16_t kEnvironment = 0x20;
  static constexpr uint16_t kOwn = 0x1000;
  static constexpr uint16_t kFurther = 0x300;
  // Image: (own - 58h) + (further + 2).
  static constexpr uint32_t kImage = kOwn - exec::ResidentParagraphs + kFurther + 2;

  void SetUp() override {
    platform::Machine& machine = platform::TheMachine();
    machine = platform::Machine{};
    machine.files = &files;
    machine.memory = &memory;
    machine.runner = &runner;
    machine.system = &system;
    machine.clock = &clock;
    machine.console = &console;
    machine.keyboard = &keyboard;
    LayOutDoor();
    exec::CommandProcessor = "";
    exec::CommandProcessorArgs = "";
    exec::ExecStatusHook = nullptr;
  }

  void TearDown() override { platform::TheMachine() = platform::Machine{}; }

  // DOS, the shell, then the door's environment, own block and further block.
  void LayOutDoor() {
    LayOut({{0x0008, 0xFF},
            {0x0400, 0x80},
            {FakeMemory::kOwnerProgram, kEnvironment},
            {FakeMemory::kOwnerProgram, kOwn},
            {FakeMemory::kOwnerProgram, kFurther},
            {0, 0x7000}},
           3, 2);
  }

  void LayOut(const std::vector<FakeMemory::Block>& blocks, std::size_t own, std::size_t env) {
    mcbs = memory.LayOut(blocks, own, env);
    own_mcb = mcbs[own];
  }

  void InstallXms(uint32_t kilobytes = 4096) {
    xms = std::make_unique<FakeXms>(memory, kilobytes);
    platform::TheMachine().xms = xms.get();
  }
  void InstallEms(uint32_t kilobytes = 4096, uint8_t version = 0x40) {
    ems = std::make_unique<FakeEms>(memory, kilobytes, version);
    platform::TheMachine().ems = ems.get();
  }

  // Every byte of the blocks the program owns, MCBs included.
  std::vector<uint8_t> ProgramBlocks() {
    std::vector<uint8_t> bytes;
    const uint16_t prefix = memory.ProgramPrefix();
    for (uint16_t mcb : mcbs) {
      if (memory.ReadWord(platform::Linear(mcb, 1)) != prefix) continue;
      const uint16_t size = memory.ReadWord(platform::Linear(mcb, 3));
      std::vector<uint8_t> block((size + 1u) * 16);
      memory.Read(platform::Linear(mcb, 0), block.data(), block.size());
      bytes.insert(bytes.end(), block.begin(), block.end());
    }
    uint8_t vectors[1024];
    memory.Read(0, vectors, sizeof vectors);
    bytes.insert(bytes.end(), vectors, vectors + sizeof vectors);
    return bytes;
  }

  ExecFiles files;
  FakeMemory memory;
  FakeRunner runner{memory};
  FakeSystem system;
  FakeClock clock;
  FakeConsole console;
  FakeKeyboard keyboard;
  std::unique_ptr<FakeXms> xms;
  std::unique_ptr<FakeEms> ems;
  std::vector<uint16_t> mcbs;
  uint16_t own_mcb = 0;
};
