// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The caller's screen size from the host stream of the caller's COM port.
#include "platform/caller_screen.h"

namespace platform::host {

class HostCallerScreen : public CallerScreen {
 public:
  ScreenSize Size(uint16_t port) override;
};

}  // namespace platform::host
