// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conventional memory with its MCB chain, the interrupt vector table, the handle table, the
// EMS and XMS drivers and DOS execute.
#include <cstdint>

namespace platform {

class DosMemory {
 public:
  virtual ~DosMemory() = default;
  // DOS function 48h: allocates paragraphs; on success returns 0 and the segment in
  // result, otherwise a DOS error code (8: not enough memory) and the largest free block
  // in paragraphs in result. 48h with FFFFh always fails and so reports the largest block.
  virtual uint16_t Allocate(uint16_t paragraphs, uint16_t& result) = 0;
};

}  // namespace platform
