// SPDX-License-Identifier: GPL-3.0-or-later
// ReadConfiguration over any TORBAN.CFG and any area list file. The input up to its first
// NUL byte is the configuration, the rest the list file LIST.LST; the configuration always
// ends with a list-file area of LIST.LST and a directory area, so both readers see every
// input. Everything sits in a scratch directory that is drive C: for the whole run, beside
// a small picture area, so whatever path a line names stays inside it. After every reading
// the catalogue must keep its invariants.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "app/catalogue.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fake_system.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  fs::path root;
  FakeConsole console;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeSystem system;
  std::unique_ptr<platform::Files> files;

  Sandbox() {
    root =
        fs::temp_directory_path() / ("torban-fuzz-cfg-" + std::to_string(std::random_device()()));
    fs::create_directories(root / "PICS" / "SUB.GIF");
    for (const char* name : {"B.GIF", "a.gif", "Long Picture Name.gif", "C.GIF", "NOTE.TXT"}) {
      std::ofstream(root / "PICS" / name) << "GIF89a";
    }
    setenv("TORBAN_DRIVE_C", root.c_str(), 1);
    fs::current_path(root);
    files = platform::StandaloneFiles();
    platform::Machine& machine = platform::TheMachine();
    machine.console = &console;
    machine.keyboard = &keyboard;
    machine.clock = &clock;
    machine.system = &system;
    machine.files = files.get();
    system.parameters = {"DORINFO1.DEF", "TORBAN.CFG"};
    console.SetWindow(1, 1, 80, 24);
  }
  // Every input is a session of its own, started at the same moment: the clock moves while
  // the door waits (the retries of a refused open, a list "file" that is a directory), and
  // the minutes and idle steps of earlier inputs would add up to the watchdogs' limits.
  void NewSession() {
    clock.Set(12, 0, 0);
    keyboard.Clear();
    // DOS 6.22 on the fake system: waits release time slices, which move the fake clock, so
    // the retries end at once.
    door::DoorDefaults();
    door::DoorSession.BaudRate = 0;
    door::DoorSession.MinutesLeft = 60;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "catalogue invariant broken: %s\n", what);
    std::abort();
  }
}

void CheckCatalogue() {
  Check(app::AreaCount <= app::MaxAreas, "area count");
  Check(app::FileCount <= app::MaxFiles, "file count");
  uint16_t next = 1;
  for (int a = 1; a <= app::AreaCount; ++a) {
    const app::AreaRecord& area = app::AreaTable[a];
    Check(area.first == next, "areas follow one another");
    Check(area.last + 1 >= area.first, "range");
    // An area with pictures has its directory, with a backslash unless one was cut off a
    // path of 80 characters. (An area whose list file could not be opened keeps the list
    // file's name.)
    if (area.last >= area.first) {
      Check(area.path.size() == 80 || (!area.path.empty() && area.path.str().back() == '\\'),
            "path ends in a backslash");
    }
    for (int i = area.first; i <= area.last; ++i) {
      Check(app::FileTable[i] != nullptr, "entry present");
      Check(app::FileTable[i]->area == a, "entry's area");
      if (i > area.first)
        Check(!(app::FileTable[i]->name.str() < app::FileTable[i - 1]->name.str()), "sorted");
    }
    next = static_cast<uint16_t>(area.last + 1);
  }
  Check(next == app::FileCount + 1, "ranges cover the table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sandbox sandbox;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view config = input.substr(0, nul);
  std::string_view list =
      nul == std::string_view::npos ? "PICS\\\r\nB.GIF\r\n" : input.substr(nul + 1);
  {
    std::ofstream out(sandbox.root / "TORBAN.CFG", std::ios::binary);
    out.write(config.data(), static_cast<std::streamsize>(config.size()));
    out << "\r\n*List|LIST.LST\r\n@Pictures|\\PICS\r\n";
  }
  std::ofstream(sandbox.root / "LIST.LST", std::ios::binary)
      .write(list.data(), static_cast<std::streamsize>(list.size()));

  sandbox.NewSession();
  try {
    app::ReadConfiguration();
  } catch (const ProcessExit& end) {
    // Reading may take long enough for the idle watchdog (each refused open is retried for
    // about half a minute): an end of the door, not a fault. Nothing else may end it.
    if (end.code != 1009) std::abort();
  }
  CheckCatalogue();

  for (int i = 1; i <= app::FileCount; ++i) {
    delete app::FileTable[i];
    app::FileTable[i] = nullptr;
  }
  app::FileCount = 0;
  app::AreaCount = 0;
  return 0;
}
