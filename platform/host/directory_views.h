// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DOS view of host directories: every entry's host name, DOS name and kind, with the
// look-ups the path resolver needs. Views are cached per directory and rebuilt when the
// directory changes on disk (another node may have added or removed files).
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::host {

struct DirectoryEntry {
  std::string host;    // the host name
  std::string dos;     // its DOS name (8.3, upper case)
  std::string fcb;     // dos in FcbForm, for find first/next
  unsigned char type;  // readdir's d_type (DT_UNKNOWN when the file system does not say)
  // The DOS attributes kept in an extended attribute, remembered with the file's inode and
  // change time so a listing reads them only once per change.
  mutable ino_t attr_inode = 0;
  mutable timespec attr_ctime{};
  mutable uint8_t attr_bits = 0;
  mutable bool attr_known = false;
};

struct DirectoryView {
  std::vector<DirectoryEntry> entries;  // sorted by host name
  dev_t device = 0;
  ino_t inode = 0;
  timespec mtime{};
  timespec ctime{};
  bool racy = false;  // the directory changed too close to the reading to trust the mtime

  // Case-insensitive match of a host name (upper_name already upper-cased); the entry that
  // shows that very name to DOS wins over other spellings.
  const DirectoryEntry* FindCaseless(const std::string& upper_name) const;
  const DirectoryEntry* FindDos(const std::string& upper_name) const;
  const DirectoryEntry* FindHost(std::string_view host_name) const;

 private:
  // Built at the first look-up by name: a listing alone does not need them.
  void Index() const;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, uint32_t> by_upper_;  // upper-cased host name
  mutable std::unordered_map<std::string, uint32_t> by_dos_;    // DOS name
};

class DirectoryViews {
 public:
  // The current view of a host directory; null when it cannot be read.
  std::shared_ptr<const DirectoryView> Get(const std::string& host_dir);

 private:
  std::unordered_map<std::string, std::shared_ptr<const DirectoryView>> cache_;
};

}  // namespace platform::host
