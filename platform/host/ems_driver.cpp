// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/ems_driver.h"

#include <algorithm>
#include <cstring>

namespace platform::host {

namespace {

// Keeps expanded pages in host vectors and copies them into and out of the page frame in DOS
// memory. While a page is mapped the frame holds its live bytes and the vector copy is out of date
// until Unmap writes it back. handles_ owns the pages and mapped_ tells which one sits in each
// physical page, so mapping and releasing must keep the two in step.
constexpr uint8_t kInvalidHandle = 0x83;
constexpr uint8_t kTooManyHandles = 0x85;
constexpr uint8_t kMoreThanTotal = 0x87;
constexpr uint8_t kMoreThanFree = 0x88;
constexpr uint8_t kZeroPages = 0x89;
constexpr uint8_t kLogicalOutOfRange = 0x8A;
constexpr uint8_t kPhysicalOutOfRange = 0x8B;
constexpr uint16_t kMaxHandles = 255;

}  // namespace

// A page is 16 KB, so 1,024 kilobytes give 64 pages. The cap of 0xFFFE keeps logical page 0xFFFF
// free, which MapPage takes as a request to unmap.
EmsDriver::EmsDriver(DosMemory& memory, uint32_t kilobytes, uint8_t bcd_version)
    : memory_(memory),
      total_pages_(uint16_t(std::min<uint32_t>(kilobytes / 16, 0xFFFE))),
      version_(bcd_version) {
  // Device header: next driver FFFF:FFFF, character device, then the name at offset 10.
  const uint32_t header = Linear(kDeviceSegment, 0);
  memory_.WriteWord(header, 0xFFFF);
  memory_.WriteWord(header + 2, 0xFFFF);
  memory_.WriteWord(header + 4, 0xC000);
  memory_.Write(header + 10, "EMMXXXX0", 8);
  memory_.WriteVector(0x67, {0x0012, kDeviceSegment});
}

uint8_t EmsDriver::PageFrame(uint16_t& segment) {
  segment = kFrameSegment;
  return 0;
}

uint16_t EmsDriver::FreePages() const {
  std::size_t used = 0;
  for (const auto& [handle, pages] : handles_) used += pages.size();
  return uint16_t(total_pages_ - used);
}

uint8_t EmsDriver::AllocatePages(uint16_t pages, uint16_t& handle) {
  if (pages == 0) return kZeroPages;
  if (pages > total_pages_) return kMoreThanTotal;
  if (pages > FreePages()) return kMoreThanFree;
  if (handles_.size() >= kMaxHandles) return kTooManyHandles;
  // The lowest unused number from 1 up is taken, so released handles are reused; the count check
  // above leaves one free up to 255.
  uint16_t h = 1;
  while (handles_.count(h)) ++h;
  handles_[h].resize(pages);
  handle = h;
  return 0;
}

void EmsDriver::Unmap(int physical) {
  if (!mapped_[physical]) return;
  Page& page = handles_[mapped_[physical]->handle][mapped_[physical]->logical];
  memory_.Read(Linear(kFrameSegment, uint16_t(physical * kPageBytes)), page.data(), kPageBytes);
  mapped_[physical].reset();
}

uint8_t EmsDriver::MapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
  const auto pages = handles_.find(handle);
  if (pages == handles_.end()) return kInvalidHandle;
  if (physical >= kPhysicalPages) return kPhysicalOutOfRange;
  if (logical != 0xFFFF && logical >= pages->second.size()) return kLogicalOutOfRange;
  // The write-back comes before the copy below, which would overwrite the old page's current
  // bytes.
  Unmap(physical);
  if (logical == 0xFFFF) return 0;
  memory_.Write(Linear(kFrameSegment, uint16_t(physical * kPageBytes)),
                pages->second[logical].data(), kPageBytes);
  mapped_[physical] = Mapping{handle, logical};
  return 0;
}

uint8_t EmsDriver::ReleasePages(uint16_t handle) {
  if (!handles_.count(handle)) return kInvalidHandle;
  for (auto& mapping : mapped_) {
    // Nothing is written back, as the pages are erased next; a mapping left here would send a
    // later Unmap to a handle that is gone.
    if (mapping && mapping->handle == handle) mapping.reset();
  }
  handles_.erase(handle);
  return 0;
}

uint8_t EmsDriver::Version(uint8_t& bcd_version) {
  bcd_version = version_;
  return 0;
}

}  // namespace platform::host
