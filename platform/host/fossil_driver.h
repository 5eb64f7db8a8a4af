// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A FOSSIL driver over the host streams: FOSSIL port n is the stream of COM port n + 1.
#include "platform/fossil.h"
#include "platform/host/serial_stream.h"

namespace platform::host {

class FossilDriver final : public Fossil {
 public:
  uint16_t SetLine(uint16_t port, uint8_t line) override;
  uint8_t ReceiveWait(uint16_t port) override;
  uint16_t Status(uint16_t port) override;
  uint16_t Initialise(uint16_t port) override;
  void Deinitialise(uint16_t port) override;
  void SetDtr(uint16_t port, bool raise) override;
  uint16_t TransmitNoWait(uint16_t port, uint8_t ch) override;
  void FlowControl(uint16_t port, uint8_t flow) override;

 private:
  SerialStream* StreamOf(uint16_t port);
  SerialStream* streams_[4] = {};  // looked up once; the table keeps them for the run
};

}  // namespace platform::host
