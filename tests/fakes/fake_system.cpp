// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_system.h"

#include "platform/clock.h"
#include "platform/machine.h"

// Answers come from fields the test sets, with parameters counted from 1 and an empty string
// outside the range. End counts the exit before it throws, since nothing after the throw would
// run.
std::string FakeSystem::Parameter(int index) const {
  if (index < 1 || index > ParameterCount()) return "";
  return parameters[static_cast<size_t>(index - 1)];
}

void FakeSystem::End(uint16_t code) {
  ++exits;
  throw ProcessExit{code};
}

uint16_t FakeSystem::Multiplex(uint16_t ax) {
  switch (ax) {
    case 0x4680:
      return windows_4680_ax;
    case 0x1600:
      return windows_1600_ax;
    case 0x1680:
      ++multiplex_releases;
      if (platform::Clock* clock = platform::TheMachine().clock) clock->ReleaseTimeSlice();
      return 0;
    default:
      // An unhandled function gets its AX back unchanged.
      return ax;
  }
}
