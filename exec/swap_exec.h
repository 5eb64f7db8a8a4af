// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running a child program with the door swapped out of conventional memory.
#include <string_view>

// Called with the final program kind, options, program and arguments just before the child
// runs; a non-zero result stops the execution.
using ExecStatusRoutine = int (*)(int kind, int options, std::string_view program,
                                  std::string_view arguments);
extern ExecStatusRoutine ExecStatusHook;
