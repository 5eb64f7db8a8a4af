// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted FOSSIL driver: records every function called with its AL, answers status and
// transmit calls from scripts, and hands out scripted received bytes.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/fossil.h"

namespace fakes {

struct FossilCall {
  uint8_t function;  // 00h, 02h, 03h, ...
  uint16_t port;
  uint8_t al;  // the byte, speed/line, flow bits or DTR; 0 where none
  bool operator==(const FossilCall&) const = default;
};

class FakeFossil : public platform::Fossil {
 public:
  uint16_t init_answer = platform::kFossilSignature;
  // Answers of 03h in order; once used up, `status` is the answer.
  std::deque<uint16_t> status_script;
  uint16_t status = platform::kFossilRoom | platform::kFossilDrained | platform::kFossilCarrier;
  // AX answers of 0Bh in order; once used up every byte is accepted.
  std::deque<uint16_t> transmit_script;
  std::deque<uint8_t> input;
  std::string sent;  // bytes accepted by 0Bh
  std::vector<FossilCall> calls;
  uint32_t line_speed = 0;  // the speed meant at the last 00h

  // The calls of one function, in order.
  std::vector<FossilCall> CallsOf(uint8_t function) const;

  uint16_t SetLine(uint16_t port, uint8_t line, uint32_t speed) override;
  uint8_t ReceiveWait(uint16_t port) override;
  uint16_t Status(uint16_t port) override;
  uint16_t Initialise(uint16_t port) override;
  void Deinitialise(uint16_t port) override;
  void SetDtr(uint16_t port, bool raise) override;
  uint16_t TransmitNoWait(uint16_t port, uint8_t ch) override;
  void FlowControl(uint16_t port, uint8_t flow) override;
};

}  // namespace fakes
