// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/host_drive_files.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/host/host_files.h"

namespace {

// A directory of this fake's own: mkdtemp picks a name no other process holds, where a
// name tried and then made would race other test processes making and removing theirs.
std::string MakeBase() {
  // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a writable
  // string of its own.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "torban-fake-files-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::filesystem::filesystem_error("cannot make the fake drive", pattern,
                                            std::error_code(errno, std::generic_category()));
  }
  return pattern;
}

}  // namespace

// root_ is built from base_, so base_ must stay declared first. Drive C: is the "c" subdirectory,
// which keeps the sharing records in "share" beside the drive and out of its listings.
HostDriveFiles::HostDriveFiles() : base_(MakeBase()), root_(base_ + "/c") {
  std::filesystem::create_directory(root_);
  platform::host::HostFilesSettings settings;
  settings.drives[2] = root_;
  settings.working_directory = root_;
  settings.share_directory = ShareDirectory();
  real_ = platform::host::MakeHostFiles(std::move(settings));
}

HostDriveFiles::~HostDriveFiles() {
  // The real services go first, while the directories they work on still exist.
  real_.reset();
  std::error_code ignored;
  // Read-only directories would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(base_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows a link and could change a file outside the tree. A directory is
    // entered only at the next increment, so the rights added here already let the walk in.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(base_, ignored);
}

std::string HostDriveFiles::HostFile(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

void HostDriveFiles::WriteHostFile(std::string_view relative, std::string_view contents) const {
  std::filesystem::path path = HostFile(relative);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// A missing file reads as an empty string, just like an empty one; HostExists tells them apart.
std::string HostDriveFiles::ReadHostFile(std::string_view relative) const {
  std::ifstream in(HostFile(relative), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool HostDriveFiles::HostExists(std::string_view relative) const {
  std::error_code ignored;
  // The link itself is looked at, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(HostFile(relative), ignored));
}

// Each attempt first clears the flag ExtendedError looks at, so a refusal shows only until the
// next open or create. With deny_opens 2 and deny_only "C:\A.DAT", opening "C:\B.DAT" passes and
// uses up nothing, "c:\a.dat" is refused twice, and its third attempt reaches the disk. Paths are
// compared as spelled, so a relative "A.DAT" would not match.
bool HostDriveFiles::Denied(std::string_view path) {
  sharing_refused_ = false;
  if (deny_opens <= 0) return false;
  if (!deny_only.empty() && platform::UpperAscii(deny_only) != platform::UpperAscii(path)) {
    return false;
  }
  --deny_opens;
  sharing_refused_ = true;
  return true;
}

uint16_t HostDriveFiles::Open(std::string_view path, uint8_t mode, uint16_t& handle) {
  // A refused attempt leaves handle untouched, yet is recorded like the others.
  uint16_t result = Denied(path) ? platform::kDosAccessDenied : real_->Open(path, mode, handle);
  opens.push_back({'O', std::string(path), mode, result});
  return result;
}

uint16_t HostDriveFiles::Create(std::string_view path, uint8_t attributes, uint16_t& handle) {
  uint16_t result =
      Denied(path) ? platform::kDosAccessDenied : real_->Create(path, attributes, handle);
  opens.push_back({'C', std::string(path), attributes, result});
  return result;
}

uint16_t HostDriveFiles::CreateNew(std::string_view path, uint8_t attributes, uint16_t& handle) {
  uint16_t result =
      Denied(path) ? platform::kDosAccessDenied : real_->CreateNew(path, attributes, handle);
  opens.push_back({'N', std::string(path), attributes, result});
  return result;
}
