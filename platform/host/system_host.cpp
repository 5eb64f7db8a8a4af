// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/system_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host/serial_stream_table.h"
#include "platform/host/stop_request.h"
#include "platform/host/terminal.h"
#include "platform/machine.h"

namespace platform::host {

namespace {

std::string HostExecutablePath(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return argv0 != nullptr ? argv0 : "";
}

// The DOS form of the executable's path as the file services name it (aliases for names
// that are not 8.3); with no drive reaching it, drive C: as the host root.
std::string DosFormOf(const std::string& host_path) {
  if (Files* files = TheMachine().files) {
    std::string dos = files->DosPath(host_path);
    if (!dos.empty()) return dos;
  }
  std::string dos = "C:";
  for (char c : host_path) dos += c == '/' ? '\\' : c;
  return dos;
}

bool SameFile(int a, int b) {
  struct stat first {
  }, second{};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The caller is on the door's standard input/output (a telnet BBS's door), and the error
// output is that same connection or terminal: a line there would land on the caller's
// screen, and a local sysop on that terminal sees the door's own screen anyway.
bool ErrorOutputIsCallersLine() {
  if (!ComPortOnStdio(1)) return false;
  return SameFile(2, 0) || SameFile(2, 1);
}

class HostSystemImpl final : public System {
 public:
  HostSystemImpl(int argc, char** argv)
      : words_(argv + (argc > 0 ? 1 : 0), argv + argc),
        host_program_(HostExecutablePath(argc > 0 ? argv[0] : nullptr)) {}

  int ParameterCount() const override { return static_cast<int>(words_.size()); }
  std::string Parameter(int index) const override {
    if (index < 1 || index > ParameterCount()) return "";
    return words_[static_cast<size_t>(index - 1)];
  }
  // Asked for once the file services are installed, which come after this family.
  std::string ProgramPath() const override { return DosFormOf(host_program_); }

  [[noreturn]] void End(uint16_t code) override {
    if (Console* console = TheMachine().console) console->Present();
    Terminal::Restore();
    std::fflush(nullptr);
    std::exit(code & 0xFF);
  }

  // A hang-up ends a session with a line through the carrier test; one with no line, as a
  // stop request does.
  bool StopRequested() const override {
    return host::StopRequested() || (HangUpSignalled() && OpenSerialStreams().empty());
  }
  DosVersionNumber DosVersion() const override { return {6, 22}; }
  uint8_t DoubleDosCheck() override { return 0; }
  uint16_t Multiplex(uint16_t ax) override {
    if (ax == 0x1680) {
      if (Clock* clock = TheMachine().clock) clock->ReleaseTimeSlice();
      return 0;
    }
    return ax;  // no handler: AX comes back unchanged
  }
  uint8_t DesqviewCheck() override { return 0xFF; }
  void DesqviewPause() override {}
  void DoubleDosGiveTick() override {}
  void UseHandedLine(int com_number, int32_t handle, bool telnet) override {
    if (handle < 0) return;
    HandLine(com_number, (telnet ? "telnet:fd:" : "fd:") + std::to_string(handle));
  }
  std::string LineProblem(int com_number) const override { return ComProblem(com_number); }
  void TellSysop(std::string_view line) override {
    if (ErrorOutputIsCallersLine()) return;
    std::string text = "torban: ";
    text += line;
    text += '\n';
    ssize_t written = write(2, text.data(), text.size());
    (void)written;  // nowhere left to tell
  }

 private:
  std::vector<std::string> words_;
  std::string host_program_;
};

}  // namespace

System& HostSystem(int argc, char** argv) {
  static HostSystemImpl system(argc, argv);
  return system;
}

}  // namespace platform::host
