// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An EMS driver (LIM 3.2/4.0 subset): its device header with the name "EMMXXXX0" where the
// vector of interrupt 67h points, a 64 KB page frame at E000h of four 16 KB physical pages,
// and the expanded pages themselves. A mapped page lives in the frame; it goes back to its
// logical page when another page is mapped over it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/memory.h"

namespace platform::host {

class EmsDriver : public ExpandedMemory {
 public:
  static constexpr uint16_t kDeviceSegment = 0x00C0;
  static constexpr uint16_t kFrameSegment = 0xE000;
  static constexpr int kPhysicalPages = 4;

  // kilobytes of expanded memory; bcd_version 32h for 3.2, 40h for 4.0.
  EmsDriver(DosMemory& memory, uint32_t kilobytes, uint8_t bcd_version);

  uint8_t Status() override { return 0; }
  uint8_t PageFrame(uint16_t& segment) override;
  uint8_t AllocatePages(uint16_t pages, uint16_t& handle) override;
  uint8_t MapPage(uint8_t physical, uint16_t logical, uint16_t handle) override;
  uint8_t ReleasePages(uint16_t handle) override;
  uint8_t Version(uint8_t& bcd_version) override;

  uint16_t FreePages() const;
  std::size_t OpenHandles() const { return handles_.size(); }

 private:
  using Page = std::array<uint8_t, kPageBytes>;
  struct Mapping {
    uint16_t handle;
    uint16_t logical;
  };
  void Unmap(int physical);

  DosMemory& memory_;
  uint16_t total_pages_;
  uint8_t version_;
  std::map<uint16_t, std::vector<Page>> handles_;
  std::array<std::optional<Mapping>, kPhysicalPages> mapped_;
};

}  // namespace platform::host
