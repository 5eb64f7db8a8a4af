// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/serial_stream_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace platform::host {

namespace {

// Keeps one lazily opened stream for each of four COM ports, all in one static table. The first
// ComStream call picks the port's setting, opens it and remembers the outcome, success or failure;
// later calls get that same answer. The remaining functions walk the table to drain, close or
// forget what was opened, and pointers handed out stay owned by it.
struct ComEntry {
  bool tried = false;
  std::string handed;  // what the BBS handed over, when it did
  std::unique_ptr<SerialStream> stream;
  std::string problem;  // why the stream could not be opened
};
ComEntry com_ports[4];

// An empty variable counts as unset. The number indexes the table unchecked, so callers test for 1
// to 4 first.
std::string Setting(int com_number) {
  std::string name = "TORBAN_COM" + std::to_string(com_number);
  const char* value = std::getenv(name.c_str());
  if (value && *value) return value;
  const std::string& handed = com_ports[com_number - 1].handed;
  return handed.empty() ? "stdio" : handed;
}

// Accepts each byte and reports itself drained, so a driver sending to it is not held up.
class DeadLine : public UartLineSide {
 public:
  bool Receive(uint8_t&) override { return false; }
  bool Transmit(uint8_t) override { return true; }
  bool Drained() override { return true; }
  uint8_t ModemLines() override { return 0; }
  void SetModemControl(uint8_t) override {}
  void SetFormat(uint32_t, uint8_t) override {}
};

}  // namespace

SerialStream* ComStream(int com_number) {
  if (com_number < 1 || com_number > 4) return nullptr;
  ComEntry& entry = com_ports[com_number - 1];
  if (!entry.tried) {
    // Set before the attempt, so a failed port is not tried again until ResetSerialStreams.
    entry.tried = true;
    // Cleared so that a reason left by some earlier call is not reported as this one's.
    errno = 0;
    entry.stream = SerialStream::Open(Setting(com_number));
    if (!entry.stream) {
      entry.problem = "COM" + std::to_string(com_number) + " is \"" + Setting(com_number) +
                      "\" (TORBAN_COM" + std::to_string(com_number) + ")";
      if (errno != 0) entry.problem += ": " + std::string(std::strerror(errno));
    }
    static bool registered = false;
    if (entry.stream && !registered) {
      registered = true;
      // Once per process, even after a reset; com_ports is built earlier, so its streams still
      // exist when this runs at exit.
      std::atexit(CloseSerialStreams);
    }
  }
  return entry.stream.get();
}

UartLineSide* ComLine(int com_number) {
  static DeadLine dead_line;
  if (SerialStream* stream = ComStream(com_number)) return stream;
  return &dead_line;
}

void HandLine(int com_number, std::string spec) {
  if (com_number >= 1 && com_number <= 4) com_ports[com_number - 1].handed = std::move(spec);
}

std::string ComProblem(int com_number) {
  if (com_number < 1 || com_number > 4)
    return "COM" + std::to_string(com_number) + ": the door has COM1 to COM4";
  const ComEntry& entry = com_ports[com_number - 1];
  return entry.problem.empty() ? "COM" + std::to_string(com_number) + " did not answer"
                               : entry.problem;
}

bool ComPortOnStdio(int com_number) {
  return com_number >= 1 && com_number <= 4 && Setting(com_number) == "stdio";
}

std::vector<SerialStream*> OpenSerialStreams() {
  std::vector<SerialStream*> open;
  for (ComEntry& entry : com_ports) {
    if (entry.stream) open.push_back(entry.stream.get());
  }
  return open;
}

void MarkSerialStreamsDue() {
  for (ComEntry& entry : com_ports) {
    if (entry.stream) entry.stream->MarkDue();
  }
}

void FlushSerialStreams() {
  for (ComEntry& entry : com_ports) {
    if (entry.stream) entry.stream->Drain();
  }
}

void CloseSerialStreams() {
  for (ComEntry& entry : com_ports) {
    // The stream stays in the table, so a second call finds it again.
    if (entry.stream) entry.stream->Deactivate();
  }
}

void ResetSerialStreams() {
  // Overwriting an entry destroys its stream, whose destructor drains it and restores the line;
  // the handed setting is dropped too.
  for (ComEntry& entry : com_ports) entry = ComEntry{};
}

}  // namespace platform::host
