// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS file services in memory: drive C: only, names case-insensitive, attributes, sharing
// modes between handles (a second handle stands for another node), directories, find
// first/next, an environment. Faults a real disk gives can be injected: an error from an
// open, read, write, close, rename, delete or make-directory of a path, a sharing conflict
// that passes after some attempts, and a disk that fills (writes then come short).
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

class FakeFiles : public platform::Files {
 public:
  FakeFiles();
  ~FakeFiles() override;

  // Fixtures and checks, by path from the root of C: ("SUB/FILE.DAT" or "SUB\\FILE.DAT");
  // Put makes the directories on the way.
  void Put(std::string_view path, std::string_view contents);
  std::string Contents(std::string_view path) const;
  bool Exists(std::string_view path) const;
  std::size_t OpenHandles() const;

  // The calls a fault can hit. Open covers Open, Create and CreateNew; Write covers Write
  // and Append; Rename hits by the old name.
  enum class Op { Open, Read, Write, Close, Rename, Delete, MakeDirectory, Find };
  // After `after` calls that pass, the next `times` calls of op (every one when times < 0) on
  // path answer error; an empty
  // path hits every path. Read, Write and Close hit by the path the handle was opened as,
  // Find (FindFirst) by the directory searched.
  // error kDosSharingViolation makes an open answer access denied as another node's sharing
  // mode would (ExtendedError tells it); kDosAccessDenied is a refusal of the file system.
  void Fail(Op op, uint16_t error, std::string_view path = {}, int times = -1, int after = 0);
  // Bytes the disk can still take; a write beyond them moves what fits and answers success
  // with the short count, as DOS does on a full disk. Negative: no limit.
  int64_t free_bytes = -1;

  // A file that is a device (what a link to /dev/zero opens as): Copy refuses it.
  void PutDevice(std::string_view path);
  // Held directories by full DOS path ("C:\\DOOR\\$T$1.WRK"): those this process holds, and
  // those a live process elsewhere holds (TakeDirectory refuses them).
  std::set<std::string> held;
  std::set<std::string> held_elsewhere;
  // Copy calls, to tell a copy through the platform from one by reads and writes.
  int copies = 0;

  // Every attempt to open or create, as tried.
  struct OpenCall {
    char kind;  // 'O' open, 'C' create, 'N' create new, 'U' create unique
    std::string path;
    uint8_t mode;  // the open-mode byte of Open; the attributes of Create and CreateNew
    uint16_t result;
  };
  std::vector<OpenCall> opens;
  std::map<std::string, std::string> environment;  // NAME -> value, in the door's DOS form

  uint16_t Open(std::string_view path, uint8_t mode, uint16_t& handle) override;
  uint16_t Create(std::string_view path, uint8_t attributes, uint16_t& handle) override;
  uint16_t CreateNew(std::string_view path, uint8_t attributes, uint16_t& handle) override;
  platform::DosResult<UniqueFile> CreateUnique(std::string_view directory,
                                               uint8_t attributes) override;
  uint16_t ExtendedError() override { return extended_error_; }
  uint16_t Close(uint16_t handle) override;
  uint16_t Read(uint16_t handle, void* data, uint32_t count, uint32_t& done) override;
  uint16_t Write(uint16_t handle, const void* data, uint32_t count, uint32_t& done) override;
  uint16_t Append(uint16_t handle, const void* data, uint32_t count, uint32_t& done) override;
  uint16_t Seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) override;
  uint16_t Size(uint16_t handle, uint32_t& size) override;
  uint16_t Copy(uint16_t from, uint16_t to, uint32_t most, uint32_t& done) override;
  uint16_t Rename(std::string_view old_path, std::string_view new_path) override;
  uint16_t Delete(std::string_view path) override;
  uint16_t GetAttributes(std::string_view path, uint8_t& attributes) override;
  uint16_t SetAttributes(std::string_view path, uint8_t attributes) override;
  uint16_t MakeDirectory(std::string_view path) override;
  uint16_t RemoveDirectory(std::string_view path) override;
  uint16_t MakeHeldDirectory(std::string_view path) override;
  uint16_t TakeDirectory(std::string_view path) override;
  uint16_t FreeSpace(std::string_view path, uint64_t& bytes) override;
  uint16_t ChangeDirectory(std::string_view path) override;
  uint8_t CurrentDrive() override { return 2; }
  uint16_t SelectDrive(uint8_t drive) override;
  uint16_t CurrentDirectory(uint8_t drive, std::string& directory) override;
  uint16_t FindFirst(std::string_view pattern, uint8_t attributes,
                     platform::FindData& found) override;
  uint16_t FindNext(platform::FindData& found) override;
  // Host paths are those of an imaginary /memory/c tree.
  std::string HostPath(std::string_view dos_path) override;
  std::string DosPath(std::string_view host_path) override;
  std::vector<std::string> Environment() override;
  std::string EnvironmentValue(std::string_view name) override;

  struct Node;
  struct Handle;

 private:
  struct Fault {
    Op op;
    uint16_t error;
    std::string path;  // full DOS path in upper case; empty: any
    int times;
    int after;
  };
  struct Place {
    uint16_t error = platform::kDosOk;  // kDosFileNotFound: only the last name is missing
    std::vector<std::string> names;     // from the root, upper case
    Node* parent = nullptr;             // the directory holding the last name
    std::shared_ptr<Node> node;         // the last name's node, when it exists
  };

  Place Locate(std::string_view path) const;
  static std::string FullName(const std::vector<std::string>& names);
  uint16_t Injected(Op op, const std::string& full);
  uint16_t OpenNode(char kind, std::string_view path, uint8_t mode, bool create, bool exclusive,
                    uint16_t& handle);
  uint16_t Transfer(uint16_t handle, const void* data, uint32_t count, uint32_t& done, bool append);
  Handle* Find(uint16_t handle);

  std::shared_ptr<Node> root_;
  std::vector<std::string> cwd_;
  std::vector<std::unique_ptr<Handle>> handles_;
  std::vector<Fault> faults_;
  uint16_t extended_error_ = platform::kDosOk;
  uint32_t unique_names_ = 0;  // unique files are named by a count
};
