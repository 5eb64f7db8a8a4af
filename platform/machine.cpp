// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machine.h"

namespace platform {

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

}  // namespace platform
