// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/share_locks.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform::host {
namespace {

// Byte offsets in a lock file.
constexpr off_t kGate = 0;
constexpr off_t kHasRead = 1;
constexpr off_t kHasWrite = 2;
constexpr off_t kDeniesRead = 3;
constexpr off_t kDeniesWrite = 4;

bool Lock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when another open description holds a lock on the byte.
bool Held(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Opens (or creates) the lock file and takes its gate. A lock file that another process
// removed between our open and our gate is stale: start again with a fresh one.
int OpenGated(const std::string& path) {
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fchmod(fd, 0666);  // every node's user must be able to record its opens
    } else if (errno == EEXIST) {
      fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Lock(fd, F_WRLCK, kGate, 1, true)) {
      close(fd);
      return -1;
    }
    if (fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
}

}  // namespace

ShareLocks::ShareLocks(std::string directory) : directory_(std::move(directory)) {}

bool ShareLocks::EnsureDirectory() {
  if (checked_) return usable_;
  checked_ = true;
  if (directory_.empty()) return false;
  if (mkdir(directory_.c_str(), 01777) == 0) chmod(directory_.c_str(), 01777);
  struct stat st;
  usable_ = lstat(directory_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            access(directory_.c_str(), W_OK | X_OK) == 0;
  return usable_;
}

bool ShareLocks::Acquire(dev_t device, ino_t inode, const ShareWish& wish, ShareRecord& record) {
  record = ShareRecord{};
  if (!EnsureDirectory()) return true;
  char name[64];
  std::snprintf(name, sizeof name, "/%llx-%llx.lck", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(inode));
  std::string path = directory_ + name;
  int fd = OpenGated(path);
  if (fd < 0) return true;  // no record possible: allow the open, as DOS without SHARE would
  bool conflict = (wish.read && Held(fd, kDeniesRead)) || (wish.write && Held(fd, kDeniesWrite)) ||
                  (wish.deny_read && Held(fd, kHasRead)) ||
                  (wish.deny_write && Held(fd, kHasWrite));
  if (!conflict) {
    if (wish.read) Lock(fd, F_RDLCK, kHasRead, 1, false);
    if (wish.write) Lock(fd, F_RDLCK, kHasWrite, 1, false);
    if (wish.deny_read) Lock(fd, F_RDLCK, kDeniesRead, 1, false);
    if (wish.deny_write) Lock(fd, F_RDLCK, kDeniesWrite, 1, false);
  }
  Lock(fd, F_UNLCK, kGate, 1, false);
  if (conflict) {
    record.fd = fd;
    record.path = path;
    Release(record);
    return false;
  }
  record.fd = fd;
  record.path = std::move(path);
  return true;
}

void ShareLocks::Release(ShareRecord& record) {
  if (record.fd < 0) return;
  if (Lock(record.fd, F_WRLCK, kGate, 1, true)) {
    bool others = Held(record.fd, kHasRead) || Held(record.fd, kHasWrite) ||
                  Held(record.fd, kDeniesRead) || Held(record.fd, kDeniesWrite);
    struct stat st;
    if (!others && fstat(record.fd, &st) == 0 && st.st_nlink > 0) unlink(record.path.c_str());
  }
  close(record.fd);  // drops the gate and every record of this open
  record = ShareRecord{};
}

}  // namespace platform::host
