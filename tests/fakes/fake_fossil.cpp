// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_fossil.h"

namespace fakes {

// Each driver call is logged in calls before its answer is worked out, and CallsOf filters that
// log by function number. Status and TransmitNoWait use up their scripts from the front, then fall
// back to a standing answer. ReceiveWait drains the input queue that Status looks at.
std::vector<FossilCall> FakeFossil::CallsOf(uint8_t function) const {
  std::vector<FossilCall> found;
  for (const FossilCall& call : calls) {
    if (call.function == function) found.push_back(call);
  }
  return found;
}

uint16_t FakeFossil::SetLine(uint16_t port, uint8_t line, uint32_t speed) {
  calls.push_back({0x00, port, line});
  line_speed = speed;
  return status;
}

uint8_t FakeFossil::ReceiveWait(uint16_t port) {
  calls.push_back({0x02, port, 0});
  // An empty queue answers 0 at once instead of waiting, which looks the same as a received zero
  // byte.
  if (input.empty()) return 0;
  uint8_t byte = input.front();
  input.pop_front();
  return byte;
}

uint16_t FakeFossil::Status(uint16_t port) {
  calls.push_back({0x03, port, 0});
  uint16_t answer = status;
  if (!status_script.empty()) {
    answer = status_script.front();
    status_script.pop_front();
  }
  // The bit is added to scripted answers too, so a script cannot hide queued input.
  if (!input.empty()) answer |= platform::kFossilDataWaiting;
  return answer;
}

uint16_t FakeFossil::Initialise(uint16_t port) {
  calls.push_back({0x04, port, 0});
  return init_answer;
}

void FakeFossil::Deinitialise(uint16_t port) {
  calls.push_back({0x05, port, 0});
}

void FakeFossil::SetDtr(uint16_t port, bool raise) {
  calls.push_back({0x06, port, raise});
}

uint16_t FakeFossil::TransmitNoWait(uint16_t port, uint8_t ch) {
  calls.push_back({0x0B, port, ch});
  uint16_t answer = 1;
  if (!transmit_script.empty()) {
    answer = transmit_script.front();
    transmit_script.pop_front();
  }
  // A scripted answer other than 1 leaves the byte in calls but not in sent.
  if (answer == 1) sent.push_back(static_cast<char>(ch));
  return answer;
}

void FakeFossil::FlowControl(uint16_t port, uint8_t flow) {
  calls.push_back({0x0F, port, flow});
}

}  // namespace fakes
