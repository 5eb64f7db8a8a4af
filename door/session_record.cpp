// SPDX-License-Identifier: GPL-3.0-or-later
// The session record itself.
#include "door/session_record.h"

namespace door {

DoorSessionRecord DoorSession;

}  // namespace door
