// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running a child program with the door swapped out of conventional memory.
#include <cstdint>
#include <string_view>

#include "platform/bounded_string.h"

namespace exec {

// Called with the final program kind, options, program and arguments just before the child
// runs; a non-zero result stops the execution.
using ExecStatusRoutine = int (*)(int kind, int options, std::string_view program,
                                  std::string_view arguments);
extern ExecStatusRoutine ExecStatusHook;

// Option bits.
inline constexpr uint16_t SwapUseEms = 0x0001;
inline constexpr uint16_t SwapUseXms = 0x0002;
inline constexpr uint16_t SwapUseDisk = 0x0004;
inline constexpr uint16_t SwapXmsFirst = 0x0010;
inline constexpr uint16_t SwapHiddenFile = 0x0040;
inline constexpr uint16_t SwapUniqueName = 0x0080;
inline constexpr uint16_t SwapNoExtend = 0x0100;
inline constexpr uint16_t SwapNoExtendRemote = 0x0200;
inline constexpr uint16_t SwapKeepEnv = 0x4000;

// Media, as in SwapMedium.
inline constexpr int8_t kSwapMediumEms = 1;
inline constexpr int8_t kSwapMediumXms = 2;
inline constexpr int8_t kSwapMediumDisk = 4;

// What stays of the door's own block while the child runs: the prefix and the stub.
inline constexpr uint16_t ResidentParagraphs = 0x58;

// Describes one block of the swap image: 16 bytes, little-endian words.
struct BlockDescriptor {
  uint16_t Segment = 0;     // the block's MCB
  uint16_t Paragraphs = 0;  // its size, as in the MCB
  uint16_t Offset = 0;      // byte offset of the saved data from Segment
  uint16_t Saved = 0;       // paragraphs saved
  uint16_t Following = 0;   // blocks that still follow in the image
  uint8_t Unused[6] = {};
};

extern int8_t SwapMedium;
extern uint16_t SwapHandle;
extern BoundedString<80> SwapFileName;

// Results of SwapExec other than the child's return code: a family plus a code.
inline constexpr uint16_t kSwapNotPrepared = 0x0100;         // + 1 no medium, + 2 layout
inline constexpr uint16_t kSwapProgramSearch = 0x0200;       // + the program search's code
inline constexpr uint16_t kSwapNoCommandProcessor = 0x0207;  // a batch file or bare shell
inline constexpr uint16_t kSwapDosRefused = 0x0300;          // + DOS error code
inline constexpr uint16_t kSwapChainBroken = 0x0501;         // the MCB chain ended early
inline constexpr uint16_t kSwapImageWriteFailed = 0x0502;
inline constexpr uint16_t kSwapRedirectionFailed = 0x0600;  // + DOS error code

// Runs program with the argument text, the door swapped out. 0-FFh the child's exit code
// (01xxh after Ctrl-C, 02xxh after a critical error), otherwise one of the results above.
uint16_t SwapExec(std::string_view program, std::string_view arguments, uint16_t options);
// Sizes the image and allocates the medium: 1, 2 or 4, -1 none, -2 layout check failed.
int PrepareSwap(uint16_t options, std::string_view swap_file_name);

}  // namespace exec
