// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The machine of the application's tests: fake console, keyboard, clock and system in a
// local session, and a catalogue built in memory.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/catalogue.h"
#include "app/notices.h"
#include "app/tag_list.h"
#include "app/tagging.h"
#include "app/work_paths.h"
#include "door/session.h"
#include "platform/machine.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fake_system.h"

// A fake clock that also notes the text of the cursor's row whenever the door waits a
// fixed time (what the caller sees during a notice's wait).
class NotingClock : public FakeClock {
 public:
  explicit NotingClock(const FakeConsole& console) : console_(console) {}
  void Delay(uint32_t milliseconds) override {
    rows_at_delay.push_back(console_.Row(console_.WhereY()));
    FakeClock::Delay(milliseconds);
  }
  std::vector<std::string> rows_at_delay;

 private:
  const FakeConsole& console_;
};

struct TestArea {
  std::string name;
  std::vector<std::string> pictures;  // in catalogue order
};

// Releases every catalogue entry and empties the tables.
inline void ReleaseCatalogue() {
  for (int i = 1; i <= app::MaxFiles; ++i) {
    delete app::FileTable[i];
    app::FileTable[i] = nullptr;
  }
  app::FileCount = 0;
  app::AreaCount = 0;
  for (app::AreaRecord& area : app::AreaTable) area = app::AreaRecord{};
}

inline void BuildCatalogue(const std::vector<TestArea>& areas) {
  ReleaseCatalogue();
  for (const TestArea& test_area : areas) {
    app::AreaRecord& area = app::AreaTable[++app::AreaCount];
    area.name = test_area.name;
    area.path = "C:\\PICS\\";
    area.first = static_cast<uint16_t>(app::FileCount + 1);
    for (const std::string& picture : test_area.pictures) {
      app::FileTable[++app::FileCount] = new app::FileEntry{picture, app::AreaCount};
    }
    area.last = app::FileCount;
  }
}

// Names NAME001.GIF, NAME002.GIF, ...
inline std::vector<std::string> Numbered(const std::string& stem, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    names.push_back(stem + number + ".GIF");
  }
  return names;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Machine& machine = platform::TheMachine();
    saved_ = machine;
    machine.console = &console;
    machine.keyboard = &keyboard;
    machine.clock = &clock;
    machine.system = &system;
    console.Reset();
    console.SetWindow(1, 1, 80, 24);
    door::DoorDefaults();  // DOS 6.22 on the fake: waits release time slices, which move the clock
    door::DoorSession.BaudRate = 0;  // a local session: the console is the only screen
    door::DoorSession.MinutesLeft = 60;
    app::TagList = app::TagListRecord{};
    // A door waiting for a key that the test never types would wait forever.
    clock.on_slice = [this] {
      if (clock.slices > 200000) throw std::runtime_error("the door waits for more keys");
    };
  }
  void TearDown() override {
    ReleaseCatalogue();
    platform::TheMachine() = saved_;
  }

  // Keys arrive one at a time while the door waits for them.
  void Keys(std::string_view keys) {
    int at = 4;
    for (char c : keys) {
      keyboard.TypeLater(at, {static_cast<uint8_t>(c), 0});
      at += 4;
    }
    last_key_poll_ = keyboard.polls + at;
  }

  // A session in steps: each step's keys are typed; once the door has taken them all and
  // waits for more, the step's check looks at the screen and the next step begins.
  struct Step {
    std::string keys;
    std::function<void()> check;
  };
  void RunSteps(std::vector<Step> steps, const std::function<void()>& body) {
    std::size_t step = 0;
    clock.on_slice = [&] {
      platform::KeyWord key;
      if (keyboard.polls <= last_key_poll_ || keyboard.Peek(key)) return;
      if (step >= steps.size()) throw std::runtime_error("the door waits for more keys");
      if (steps[step].check) steps[step].check();
      if (++step < steps.size()) Keys(steps[step].keys);
    };
    Keys(steps[0].keys);
    body();
    EXPECT_EQ(step, steps.size() - 1) << "the door ended before the last step's keys";
  }

  // The screen row as text.
  std::string Row(int row) const { return console.Row(row); }
  // The attribute of the cell at column, row.
  uint8_t Attr(int column, int row) const { return console.AttrAt(column, row); }

  FakeConsole console;
  FakeKeyboard keyboard;
  NotingClock clock{console};
  FakeSystem system;

 private:
  platform::Machine saved_;
  int last_key_poll_ = 0;
};
