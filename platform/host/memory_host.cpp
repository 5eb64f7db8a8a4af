// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/memory_host.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::host {

namespace {

// Any errno not listed, such as EACCES, EISDIR or EROFS, comes out as access denied, so a failed
// open never returns 0.
uint16_t DosError(int error) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    default:
      return kDosAccessDenied;
  }
}

// File systems whose files live on another machine.
bool IsNetworkFileSystem(long type) {
  // Unsigned, so that a magic with its top bit set still matches where long has 32 bits and the
  // value arrives negative.
  switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x01021997:  // 9P
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x65735546:  // FUSE (sshfs and the like)
      return true;
    default:
      return false;
  }
}

// An unset variable or text without leading digits gives 0; trailing text is ignored, so "512K"
// gives 512.
uint32_t Kilobytes(const char* text) {
  return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0;
}

}  // namespace

HostMemory::~HostMemory() = default;

// A path that maps to no host path, or that statfs cannot examine, counts as local.
bool HostMemory::IsRemote(std::string_view dos_path) {
  const std::string host = files_.HostPath(dos_path);
  struct statfs info {};
  return !host.empty() && statfs(host.c_str(), &info) == 0 && IsNetworkFileSystem(info.f_type);
}

int HostMemory::HostDescriptor(uint16_t handle) {
  const int entry = SystemFileOf(handle);
  if (entry < 0) return -1;
  const int id = SystemFileId(entry);
  // AUX and PRN have no host descriptor. OpenSystemFile keeps opened files at 5 and above, so 3
  // and 4 can only mean these devices.
  return id == 3 || id == 4 ? -1 : id;
}

uint16_t HostMemory::OpenSystemFile(std::string_view dos_path, bool create, uint8_t access,
                                    int& id) {
  const std::string host = files_.HostPath(dos_path);
  if (host.empty()) return kDosPathNotFound;
  // Every access but plain reading opens for both directions, so write-only access needs host read
  // permission too.
  int flags = O_CLOEXEC | O_NOCTTY | (access == kAccessRead ? O_RDONLY : O_RDWR);
  if (create) flags |= O_CREAT | O_TRUNC;
  // Descriptors 0-4 stand for the standard files; an opened file never takes one of them.
  const int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) return DosError(errno);
  if (fd < kStandardFiles) {
    // Takes the lowest free descriptor from 5 up: if open gave 3 and 5 is in use, id becomes 6 and
    // 3 is closed.
    id = fcntl(fd, F_DUPFD_CLOEXEC, kStandardFiles);
    close(fd);
    if (id < 0) return kDosTooManyOpenFiles;
  } else {
    id = fd;
  }
  return 0;
}

void HostMemory::CloseSystemFile(int id) {
  close(id);
}

uint16_t HostMemory::SeekSystemFileToEnd(int id) {
  // Fails on what cannot seek, such as a pipe.
  return lseek(id, 0, SEEK_END) < 0 ? kDosInvalidHandle : 0;
}

// "2048,4.0" gives 2048 kilobytes and version 0x40; without a comma the version keeps its default.
ExpandedSetting EmsSettingFromProcess() {
  ExpandedSetting setting;
  const char* text = std::getenv("TORBAN_EMS");
  if (!text) return setting;
  char* end = nullptr;
  setting.kilobytes = uint32_t(std::strtoul(text, &end, 10));
  if (end && *end == ',') {
    char* minor = nullptr;
    const unsigned long major = std::strtoul(end + 1, &minor, 10);
    const unsigned long low = (minor && *minor == '.') ? std::strtoul(minor + 1, nullptr, 10) : 0;
    // One digit per nibble: "3.2" becomes 0x32, and a missing minor counts as 0.
    setting.bcd_version = uint8_t(((major & 0xF) << 4) | (low & 0xF));
  }
  return setting;
}

uint32_t XmsKilobytesFromProcess() {
  return Kilobytes(std::getenv("TORBAN_XMS"));
}

}  // namespace platform::host
