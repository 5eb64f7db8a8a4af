// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes from a caller, with any timing, through the caller-key decoder as the door runs
// it (a byte fed only while no key is ready): it never crashes, holds little however the
// bytes come, drops every cursor key while the caller types text, and holds nothing once
// the Escape wait has passed with nothing more coming.
#include <cstdint>
#include <cstdlib>

#include "door/caller_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  door::CallerKeyDecoder decoder;
  decoder.utf8 = data[0] & 1;
  decoder.typing = data[0] & 2;
  uint32_t now = 1000;
  for (size_t i = 1; i < size; ++i) {
    // A byte with its top bits 111 (after the first one) is a pause instead of a byte.
    if ((data[i] & 0xE0) == 0xE0 && (data[0] & 4)) {
      now += (data[i] & 0x1F) * 10;
    } else {
      decoder.Feed(data[i], now);
    }
    while (decoder.Ready(now)) {
      const door::CallerKeyDecoder::Key key = decoder.Take();
      if (decoder.typing && key.cursor) std::abort();
    }
    if (decoder.HeldSize() > door::CallerKeyDecoder::kLongestSequence + 1) std::abort();
  }
  now += door::CallerKeyDecoder::kEscapeWaitMs;
  while (decoder.Ready(now)) decoder.Take();
  if (decoder.Holding()) std::abort();
  return 0;
}
