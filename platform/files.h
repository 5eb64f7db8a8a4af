// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS file services: handles opened with the DOS access/sharing byte, directories, drives,
// find first/next, attributes. Paths are DOS paths (drive letter, "\" or "/", case-insensitive,
// 8.3 names); every result is a DOS error code, 0 for success.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_result.h"

namespace platform {

// DOS error codes.
inline constexpr uint16_t kDosOk = 0x00;
inline constexpr uint16_t kDosInvalidFunction = 0x01;
inline constexpr uint16_t kDosFileNotFound = 0x02;
inline constexpr uint16_t kDosPathNotFound = 0x03;
inline constexpr uint16_t kDosTooManyOpenFiles = 0x04;
inline constexpr uint16_t kDosAccessDenied = 0x05;
inline constexpr uint16_t kDosInvalidHandle = 0x06;
inline constexpr uint16_t kDosInvalidAccess = 0x0C;
inline constexpr uint16_t kDosInvalidDrive = 0x0F;
inline constexpr uint16_t kDosCurrentDirectory = 0x10;  // cannot remove the current directory
inline constexpr uint16_t kDosNotSameDevice = 0x11;
inline constexpr uint16_t kDosNoMoreFiles = 0x12;
// The critical errors: the device failed, whatever the name. The door never sees DOS's
// abort, retry or fail prompt; the call fails with one of these.
inline constexpr uint16_t kDosWriteProtected = 0x13;
inline constexpr uint16_t kDosDriveNotReady = 0x15;
inline constexpr uint16_t kDosWriteFault = 0x1D;
inline constexpr uint16_t kDosReadFault = 0x1E;
inline constexpr uint16_t kDosGeneralFailure = 0x1F;
inline constexpr bool IsCriticalError(uint16_t code) {
  return code >= kDosWriteProtected && code <= kDosGeneralFailure;
}
// The extended error (59h) of an access denied that another open's sharing mode caused.
inline constexpr uint16_t kDosSharingViolation = 0x20;
inline constexpr uint16_t kDosFileExists = 0x50;

// The common words for a DOS error code, for reasons people read ("access denied").
inline const char* DosErrorWords(uint16_t code) {
  switch (code) {
    case kDosFileNotFound:
      return "no such file";
    case kDosPathNotFound:
      return "no such directory";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied";
    case kDosInvalidDrive:
      return "no such drive";
    case kDosWriteProtected:
      return "write-protected";
    case kDosDriveNotReady:
      return "drive not ready";
    case kDosWriteFault:
      return "write fault";
    case kDosReadFault:
      return "read fault";
    case kDosSharingViolation:
      return "in use by another node";
    case kDosFileExists:
      return "already exists";
    default:
      return "general failure";
  }
}

// File attributes.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
// A search shows entries with these attributes only when its mask names them.
inline constexpr uint8_t kAttrSearchFiltered = kAttrHidden | kAttrSystem | kAttrDirectory;
// Search masks: every file (directories left out), and every entry.
inline constexpr uint8_t kFindEveryFile =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrArchive;  // 2Fh
inline constexpr uint8_t kFindEveryEntry = kFindEveryFile | kAttrDirectory;  // 3Fh

// Open-mode byte: bits 0-2 access, bits 4-6 sharing.
inline constexpr uint8_t kAccessRead = 0x00;
inline constexpr uint8_t kAccessWrite = 0x01;
inline constexpr uint8_t kAccessReadWrite = 0x02;
inline constexpr uint8_t kShareCompatibility = 0x00;
inline constexpr uint8_t kShareDenyAll = 0x10;
inline constexpr uint8_t kShareDenyWrite = 0x20;
inline constexpr uint8_t kShareDenyRead = 0x30;
inline constexpr uint8_t kShareDenyNone = 0x40;
// The open modes the door's files are opened with.
inline constexpr uint8_t kOpenReadDenyNone = kAccessRead | kShareDenyNone;            // 40h
inline constexpr uint8_t kOpenReadWriteDenyNone = kAccessReadWrite | kShareDenyNone;  // 42h
inline constexpr uint8_t kOpenWriteDenyWrite = kAccessWrite | kShareDenyWrite;        // 21h
inline constexpr uint8_t kOpenReadWriteDenyAll = kAccessReadWrite | kShareDenyAll;    // 12h

// Seek origins (function 42h).
inline constexpr uint8_t kSeekFromStart = 0;
inline constexpr uint8_t kSeekFromCurrent = 1;
inline constexpr uint8_t kSeekFromEnd = 2;

// The attribute, size and time of a found entry.
struct FindDetails {
  uint8_t attribute = 0;
  uint32_t size = 0;
  uint16_t date = 0;  // DOS packed date: (year - 1980) << 9 | month << 5 | day
  uint16_t time = 0;  // DOS packed time: hours << 11 | minutes << 5 | seconds / 2
};

// The state of one find first/next search, kept by the implementation that started it.
struct FindSearch {
  virtual ~FindSearch() = default;
  // Reads the details of the search's entry number `entry` (numbered by the implementation).
  virtual FindDetails Describe(uint32_t entry) = 0;
};

// What find first/next report (the disk transfer area of DOS). The name and the link flag
// come with the entry. The details may be read from the file system only when first asked
// for, so a search that wants nothing but names costs no call per file; once read, they stay.
class FindData {
 public:
  std::string name;      // 8.3 DOS form, upper case: "TORBAN.GIF", "LONGNA~1.JPG", ".."
  bool is_link = false;  // a symbolic link on the host: a tree walk removes it, never enters it
  std::shared_ptr<FindSearch> search;  // continues the search (FindNext)

  uint8_t Attribute() const { return Details().attribute; }
  uint32_t Size() const { return Details().size; }
  uint16_t Date() const { return Details().date; }
  uint16_t Time() const { return Details().time; }
  const FindDetails& Details() const {
    if (describer_) {
      details_ = describer_->Describe(entry_);
      describer_.reset();
    }
    return details_;
  }

  // For implementations: the details as already known, or to be read from `describer` for
  // its entry number `entry` when first asked for.
  void SetDetails(const FindDetails& details) {
    details_ = details;
    describer_.reset();
  }
  void DescribeLater(std::shared_ptr<FindSearch> describer, uint32_t entry) {
    describer_ = std::move(describer);
    entry_ = entry;
  }

 private:
  mutable FindDetails details_;
  mutable std::shared_ptr<FindSearch> describer_;
  uint32_t entry_ = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // Handles.
  [[nodiscard]] virtual uint16_t Open(std::string_view path, uint8_t mode,
                                      uint16_t& handle) = 0;  // 3Dh
  // 3Ch: creates or truncates; the handle is open for reading and writing.
  [[nodiscard]] virtual uint16_t Create(std::string_view path, uint8_t attributes,
                                        uint16_t& handle) = 0;
  // 5Bh: like Create, but answers kDosFileExists when the file is already there.
  [[nodiscard]] virtual uint16_t CreateNew(std::string_view path, uint8_t attributes,
                                           uint16_t& handle) = 0;
  // 5Ah: a new file of a name the system chooses, in directory ("" the current one, else
  // ending in a backslash); the whole path of the file comes with its handle.
  struct UniqueFile {
    uint16_t handle = 0;
    std::string path;
  };
  [[nodiscard]] virtual DosResult<UniqueFile> CreateUnique(std::string_view directory,
                                                           uint8_t attributes) = 0;
  // 59h: why the last Open, Create or CreateNew failed. kDosSharingViolation when the sharing
  // mode of another open refused it (it passes when that open closes); otherwise the code
  // that call answered (access denied for a read-only file, a directory, a full directory).
  [[nodiscard]] virtual uint16_t ExtendedError() = 0;
  [[nodiscard]] virtual uint16_t Close(uint16_t handle) = 0;  // 3Eh
  [[nodiscard]] virtual uint16_t Read(uint16_t handle, void* data, uint32_t count,
                                      uint32_t& done) = 0;
  // 40h. Writing 0 bytes cuts the file at the current position, as DOS does.
  [[nodiscard]] virtual uint16_t Write(uint16_t handle, const void* data, uint32_t count,
                                       uint32_t& done) = 0;
  // Writes the bytes at the end of the file as one piece, even while other processes append
  // to the same file; the position is afterwards at the new end.
  [[nodiscard]] virtual uint16_t Append(uint16_t handle, const void* data, uint32_t count,
                                        uint32_t& done) = 0;
  [[nodiscard]] virtual uint16_t Seek(uint16_t handle, int32_t offset, uint8_t origin,
                                      uint32_t& position) = 0;  // 42h
  [[nodiscard]] virtual uint16_t Size(uint16_t handle, uint32_t& size) = 0;
  // Copies from the position of `from` to that of `to` until the end of `from` or `most`
  // bytes (inside the host's kernel where it can); done counts the bytes moved. A `from`
  // that is no regular file (a device, however it was reached) is refused with
  // kDosAccessDenied before a byte moves.
  [[nodiscard]] virtual uint16_t Copy(uint16_t from, uint16_t to, uint32_t most,
                                      uint32_t& done) = 0;

  // Names.
  [[nodiscard]] virtual uint16_t Rename(std::string_view old_path,
                                        std::string_view new_path) = 0;  // 56h
  [[nodiscard]] virtual uint16_t Delete(std::string_view path) = 0;      // 41h
  [[nodiscard]] virtual uint16_t GetAttributes(std::string_view path,
                                               uint8_t& attributes) = 0;  // 4300h
  [[nodiscard]] virtual uint16_t SetAttributes(std::string_view path,
                                               uint8_t attributes) = 0;  // 4301h

  // Directories and drives. Drives are numbered 0 = A:, 1 = B:, 2 = C:, ...
  [[nodiscard]] virtual uint16_t MakeDirectory(std::string_view path) = 0;    // 39h
  [[nodiscard]] virtual uint16_t RemoveDirectory(std::string_view path) = 0;  // 3Ah
  // Directories a run holds as its own. The hold lasts until the process ends, however it
  // ends, so a directory nobody holds is one a run that was killed left behind.
  // MakeHeldDirectory is 39h with the hold taken in the same step: no other process ever
  // sees the new directory unheld. TakeDirectory holds an existing directory that no live
  // process holds (kDosAccessDenied while one does). Removing a directory ends its hold.
  [[nodiscard]] virtual uint16_t MakeHeldDirectory(std::string_view path) = 0;
  [[nodiscard]] virtual uint16_t TakeDirectory(std::string_view path) = 0;
  // 36h in bytes, of the file system that holds `path` (the directories of one drive may
  // lie on different host file systems).
  [[nodiscard]] virtual uint16_t FreeSpace(std::string_view path, uint64_t& bytes) = 0;
  [[nodiscard]] virtual uint16_t ChangeDirectory(std::string_view path) = 0;  // 3Bh
  [[nodiscard]] virtual uint8_t CurrentDrive() = 0;                           // 19h
  [[nodiscard]] virtual uint16_t SelectDrive(
      uint8_t drive) = 0;  // 0Eh: kDosInvalidDrive if unmapped
  // 47h: drive 0 is the current drive, 1 = A:, ...; the directory without drive and leading
  // backslash ("" for the root, "BBS\NODE1").
  [[nodiscard]] virtual uint16_t CurrentDirectory(uint8_t drive, std::string& directory) = 0;

  // 4Eh/4Fh. The pattern's name (? and *) is matched against both fields of 8.3 names; the
  // attribute mask excludes the hidden, system and directory entries it lacks. An entry the
  // search lists stays listed even if it is gone by the time its details are read: those
  // then hold what the name and the directory told (size, date and time 0).
  [[nodiscard]] virtual uint16_t FindFirst(std::string_view pattern, uint8_t attributes,
                                           FindData& found) = 0;
  [[nodiscard]] virtual uint16_t FindNext(FindData& found) = 0;

  // The host side, for the layers that hand paths to host programs. HostPath: the host path a
  // DOS path reaches (existing components as found, the rest as given); empty when its drive
  // is not mapped. DosPath: the DOS form of a host path; empty when no drive reaches it.
  virtual std::string HostPath(std::string_view dos_path) = 0;
  virtual std::string DosPath(std::string_view host_path) = 0;
  // Why a call on `path` answered `code`, in words for the sysop: the path as the system
  // names it and the system's own reason (who owns what, which part is missing).
  virtual std::string Explain(std::string_view path, uint16_t code) {
    return std::string(path) + ": " + DosErrorWords(code);
  }

  // The environment as the door sees it: the host's, with PATH, TMP, TEMP and COMSPEC in DOS
  // form. EnvironmentValue is empty for a variable that is not set.
  virtual std::vector<std::string> Environment() = 0;  // "NAME=value" strings
  virtual std::string EnvironmentValue(std::string_view name) = 0;
};

// File services over the host for a program that installs no machine (the picture arranger):
// drives from TORBAN_DRIVE_<letter>, the current directory from the process's own.
std::unique_ptr<Files> StandaloneFiles();

}  // namespace platform
