// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A FOSSIL driver over the host streams: FOSSIL port n is the stream of COM port n + 1.
#include "platform/fossil.h"
#include "platform/host/serial_stream.h"

namespace platform::host {

class FossilDriver final : public Fossil {
 public:
  uint16_t SetLine(uint16_t port, uint8_t line, uint32_t speed) override;
  uint8_t ReceiveWait(uint16_t port) override;
  // Runs before every byte the door sends (three times: the carrier tests and the room
  // test), so while there is room it only reads the state the stream keeps.
  uint16_t Status(uint16_t port) override {
    if (port < 4 && streams_[port]) {
      SerialStream& stream = *streams_[port];
      stream.Refresh();
      const uint16_t state = stream.State();
      if (state & kStreamRoom) return state | kAlways;
    }
    return StatusSlow(port);
  }
  uint16_t Initialise(uint16_t port) override;
  void Deinitialise(uint16_t port) override;
  void SetDtr(uint16_t port, bool raise) override;
  uint16_t TransmitNoWait(uint16_t port, uint8_t ch) override {
    if (port < 4 && streams_[port]) return streams_[port]->Put(ch) ? 1 : 0;
    SerialStream* stream = StreamOf(port);
    return stream && stream->Put(ch) ? 1 : 0;
  }
  void FlowControl(uint16_t port, uint8_t flow) override;

 private:
  static constexpr uint16_t kAlways = 0x0008;  // AL bit 3 is always set
  uint16_t StatusSlow(uint16_t port);
  SerialStream* StreamOf(uint16_t port);
  SerialStream* streams_[4] = {};  // looked up once; the table keeps them for the run
};

}  // namespace platform::host
