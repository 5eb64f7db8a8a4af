// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The door's conventional memory on Linux: the emulated arena, with the handles a child
// inherits standing for host descriptors (0-2 the door's own standard streams).
#include "platform/files.h"
#include "platform/host/memory_arena.h"

namespace platform::host {

class HostMemory : public MemoryArena {
 public:
  explicit HostMemory(Files& files) : files_(files) {}
  ~HostMemory() override;
  bool IsRemote(std::string_view dos_path) override;
  // The host descriptor behind a handle of the table, -1 for none (closed, AUX, PRN).
  int HostDescriptor(uint16_t handle);

 protected:
  uint16_t OpenSystemFile(std::string_view dos_path, bool create, uint8_t access, int& id) override;
  void CloseSystemFile(int id) override;
  uint16_t SeekSystemFileToEnd(int id) override;

 private:
  Files& files_;
};

// Reads TORBAN_EMS ("KB" or "KB,major.minor") and TORBAN_XMS ("KB"): 0 or unset is absent.
struct ExpandedSetting {
  uint32_t kilobytes = 0;
  uint8_t bcd_version = 0x40;
};
ExpandedSetting EmsSettingFromProcess();
uint32_t XmsKilobytesFromProcess();

}  // namespace platform::host
