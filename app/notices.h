// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The activity log and the title, rule and notice lines every screen uses.
#include <string_view>

#include "platform/bounded_string.h"

namespace app {

extern BoundedString<128> LogPath;

void LogEvent(std::string_view text);
void ShowNotice(std::string_view text);
void ShowTitle();
void ShowRule();

}  // namespace app
