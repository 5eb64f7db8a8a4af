// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/telnet_line.h"

#include <algorithm>

namespace platform::host {

LineRead TelnetLine::Read(uint8_t* into, std::size_t size) {
  // The bytes come in raw and leave the codec as data, never more of them.
  uint8_t raw[kTakeSize];
  const LineRead got = wire_->Read(raw, std::min(size, sizeof raw));
  return {got.size ? codec_.Decode(raw, got.size, into) : 0, got.gone};
}

LineWrite TelnetLine::Write(const uint8_t* bytes, std::size_t size) {
  std::size_t taken = 0;
  if (size > 0 && codec_.PendingSize() < kTakeSize) {
    taken = std::min(size, kTakeSize);
    codec_.Encode(bytes, taken);
  }
  LineWrite done = wire_->Write(codec_.Pending(), codec_.PendingSize());
  if (!done.gone) codec_.Sent(done.taken);
  done.taken = taken;
  return done;
}

ScreenSize TelnetLine::WindowSize() const {
  if (codec_.columns > 0 && codec_.rows > 0) return {codec_.columns, codec_.rows};
  return wire_->WindowSize();
}

}  // namespace platform::host
