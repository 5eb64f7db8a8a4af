// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/fossil_driver.h"

#include "platform/host/serial_stream_table.h"

namespace platform::host {

static_assert(kStreamCarrier == kFossilCarrier && kStreamDataWaiting == kFossilDataWaiting &&
              kStreamRoom == kFossilRoom && kStreamDrained == kFossilDrained);

namespace {

// Function 00h speed codes. The codes of 300 and 1,200 also stand for 57,600 and 115,200;
// the speed meant tells them apart (a slow modem on a real serial line), the fast one when
// none is given.
uint32_t SpeedOfCode(uint8_t code, uint32_t meant) {
  static constexpr uint32_t kSpeeds[8] = {19200, 38400, 57600, 600, 115200, 2400, 4800, 9600};
  const uint32_t fast = kSpeeds[code >> 5];
  if (meant == 0 || meant >= fast) return fast;
  if (fast == 57600) return 300;
  if (fast == 115200) return 1200;
  return fast;
}

}  // namespace

SerialStream* FossilDriver::StreamOf(uint16_t port) {
  if (port >= 4) return nullptr;
  if (!streams_[port]) streams_[port] = ComStream(port + 1);
  return streams_[port];
}

uint16_t FossilDriver::Initialise(uint16_t port) {
  SerialStream* stream = StreamOf(port);
  if (!stream) return 0;
  // A line whose mode cannot be set is no port the door can use.
  if (!stream->Activate()) {
    stream->Deactivate();
    return 0;
  }
  return kFossilSignature;
}

void FossilDriver::Deinitialise(uint16_t port) {
  if (SerialStream* stream = StreamOf(port)) stream->Deactivate();
}

uint16_t FossilDriver::SetLine(uint16_t port, uint8_t line, uint32_t speed) {
  if (SerialStream* stream = StreamOf(port)) stream->SetSpeed(SpeedOfCode(line, speed));
  return Status(port);
}

uint8_t FossilDriver::ReceiveWait(uint16_t port) {
  SerialStream* stream = StreamOf(port);
  return stream ? stream->ReadWait() : 0;
}

uint16_t FossilDriver::StatusSlow(uint16_t port) {
  SerialStream* stream = StreamOf(port);
  if (!stream) return 0;
  stream->Refresh();
  uint16_t state = stream->State();
  if (!(state & kStreamRoom)) {
    stream->Room();  // full: write out what the line takes, waiting a moment for it
    state = stream->State();
  }
  return state | kAlways;
}

void FossilDriver::SetDtr(uint16_t port, bool raise) {
  if (SerialStream* stream = StreamOf(port)) stream->SetDtr(raise);
}

void FossilDriver::FlowControl(uint16_t port, uint8_t flow) {
  if (SerialStream* stream = StreamOf(port)) {
    stream->SetFlow(flow & kFossilCtsRts, flow & (kFossilXonXoffOut | kFossilXonXoffIn));
  }
}

}  // namespace platform::host
