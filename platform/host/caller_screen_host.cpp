// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/caller_screen_host.h"

#include "platform/host/serial_stream_table.h"

namespace platform::host {

// Answers from the port's stream, which is numbered one higher there; port 4 and up, or no stream,
// gives a default ScreenSize.
ScreenSize HostCallerScreen::Size(uint16_t port) {
  if (port >= 4) return {};
  const SerialStream* stream = ComStream(port + 1);
  return stream != nullptr ? stream->WindowSize() : ScreenSize{};
}

}  // namespace platform::host
