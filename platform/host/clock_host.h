// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DOS clock from the host's local time.
//
// For tests only: TORBAN_TEST_CLOCK_OFFSET (seconds, may be negative) shifts the clock and
// TORBAN_TEST_CLOCK_SPEED (a factor, e.g. 60) makes it run faster from the start of the
// process, so an end-to-end test can make minutes pass in seconds.
#include "platform/clock.h"

namespace platform::host {

Clock& HostClock();

}  // namespace platform::host
