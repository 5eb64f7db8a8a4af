// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host's DOS file services over a private temporary directory that is drive C: (the
// current directory starts at its root), for tests that need real host files (children,
// links, host names). A test can make the next opens meet another node's sharing mode, and
// sees every open that was tried. Tests of the door's own file work use FakeFiles.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

class HostDriveFiles : public platform::Files {
 public:
  HostDriveFiles();
  ~HostDriveFiles() override;

  // One attempt to open or create (Open, Create, CreateNew), as tried.
  struct OpenCall {
    char kind;  // 'O' open, 'C' create, 'N' create new
    std::string path;
    uint8_t mode;  // the open-mode byte of Open; the attributes of Create and CreateNew
    uint16_t result;
  };
  std::vector<OpenCall> opens;
  // This many of the next attempts to open or create answer access denied as another node's
  // sharing mode would, without touching the disk; with deny_only set, only those of that
  // DOS path (compared in upper case).
  int deny_opens = 0;
  std::string deny_only;

  // The host directory behind C:, and host files in it for fixtures and checks.
  const std::string& Root() const { return root_; }
  std::string HostFile(std::string_view relative) const;
  void WriteHostFile(std::string_view relative, std::string_view contents) const;
  std::string ReadHostFile(std::string_view relative) const;
  bool HostExists(std::string_view relative) const;
  // Where the sharing records of this drive's opens live.
  std::string ShareDirectory() const { return base_ + "/share"; }

  uint16_t Open(std::string_view path, uint8_t mode, uint16_t& handle) override;
  uint16_t Create(std::string_view path, uint8_t attributes, uint16_t& handle) override;
  uint16_t CreateNew(std::string_view path, uint8_t attributes, uint16_t& handle) override;
  platform::DosResult<UniqueFile> CreateUnique(std::string_view directory,
                                               uint8_t attributes) override {
    return real_->CreateUnique(directory, attributes);
  }
  uint16_t ExtendedError() override {
    return sharing_refused_ ? platform::kDosSharingViolation : real_->ExtendedError();
  }
  uint16_t Close(uint16_t handle) override { return real_->Close(handle); }
  uint16_t Read(uint16_t handle, void* data, uint32_t count, uint32_t& done) override {
    return real_->Read(handle, data, count, done);
  }
  uint16_t Write(uint16_t handle, const void* data, uint32_t count, uint32_t& done) override {
    return real_->Write(handle, data, count, done);
  }
  uint16_t Append(uint16_t handle, const void* data, uint32_t count, uint32_t& done) override {
    return real_->Append(handle, data, count, done);
  }
  uint16_t Seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) override {
    return real_->Seek(handle, offset, origin, position);
  }
  uint16_t Size(uint16_t handle, uint32_t& size) override { return real_->Size(handle, size); }
  uint16_t Copy(uint16_t from, uint16_t to, uint32_t most, uint32_t& done) override {
    return real_->Copy(from, to, most, done);
  }
  uint16_t Rename(std::string_view old_path, std::string_view new_path) override {
    return real_->Rename(old_path, new_path);
  }
  uint16_t Delete(std::string_view path) override { return real_->Delete(path); }
  uint16_t GetAttributes(std::string_view path, uint8_t& attributes) override {
    return real_->GetAttributes(path, attributes);
  }
  uint16_t SetAttributes(std::string_view path, uint8_t attributes) override {
    return real_->SetAttributes(path, attributes);
  }
  uint16_t MakeDirectory(std::string_view path) override { return real_->MakeDirectory(path); }
  uint16_t RemoveDirectory(std::string_view path) override { return real_->RemoveDirectory(path); }
  uint16_t MakeHeldDirectory(std::string_view path) override {
    return real_->MakeHeldDirectory(path);
  }
  uint16_t TakeDirectory(std::string_view path) override { return real_->TakeDirectory(path); }
  uint16_t FreeSpace(std::string_view path, uint64_t& bytes) override {
    return real_->FreeSpace(path, bytes);
  }
  uint16_t ChangeDirectory(std::string_view path) override { return real_->ChangeDirectory(path); }
  uint8_t CurrentDrive() override { return real_->CurrentDrive(); }
  uint16_t SelectDrive(uint8_t drive) override { return real_->SelectDrive(drive); }
  uint16_t CurrentDirectory(uint8_t drive, std::string& directory) override {
    return real_->CurrentDirectory(drive, directory);
  }
  uint16_t FindFirst(std::string_view pattern, uint8_t attributes,
                     platform::FindData& found) override {
    return real_->FindFirst(pattern, attributes, found);
  }
  uint16_t FindNext(platform::FindData& found) override { return real_->FindNext(found); }
  std::string HostPath(std::string_view dos_path) override { return real_->HostPath(dos_path); }
  std::string DosPath(std::string_view host_path) override { return real_->DosPath(host_path); }
  std::vector<std::string> Environment() override { return real_->Environment(); }
  std::string EnvironmentValue(std::string_view name) override {
    const auto set = environment.find(std::string(name));
    return set != environment.end() ? set->second : real_->EnvironmentValue(name);
  }
  // Variables a test sets for the door, over the process's own.
  std::map<std::string, std::string> environment;

 private:
  bool Denied(std::string_view path);

  bool sharing_refused_ = false;  // the last open was one of deny_opens
  std::string base_;
  std::string root_;
  std::unique_ptr<platform::Files> real_;
};
