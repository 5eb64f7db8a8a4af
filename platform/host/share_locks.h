// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS sharing modes between processes. Every open of a file is recorded in a small lock file
// named by the file's device and inode, in a directory every door process can write: shared
// open-file-description locks on bytes that stand for the open's access (read, write) and its
// denials (deny read, deny write). An exclusive lock on a gate byte makes "test the others,
// then record mine" atomic. The records vanish with the process that held them.
//
// The records cannot live on the door's own descriptor: a read lock needs a descriptor open
// for reading and a write lock one open for writing, which a read-only or write-only open
// does not have.
#include <sys/types.h>

#include <string>

namespace platform::host {

struct ShareRecord {
  int fd = -1;  // the lock file; -1 when the open is not recorded
  std::string path;
};

struct ShareWish {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
};

class ShareLocks {
 public:
  // An empty directory disables the records (every open is allowed).
  explicit ShareLocks(std::string directory);

  // Records an open of the file (device, inode). False when an existing open conflicts.
  bool Acquire(dev_t device, ino_t inode, const ShareWish& wish, ShareRecord& record);
  // Drops the record; the lock file goes when no other open holds a record in it.
  void Release(ShareRecord& record);

 private:
  bool EnsureDirectory();

  std::string directory_;
  bool usable_ = false;
  bool checked_ = false;
};

}  // namespace platform::host
