// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/directory_holds.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace platform::host {
namespace {

// The locked descriptor of the directory at path, or -1 with errno set. The lock is taken
// on an open file description, so it is the process's until it closes or ends (and a child
// never inherits it: the descriptor closes on exec).
int LockedDirectory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Whether the locked descriptor is still the directory at path: a holder that removed it
// while this process waited to lock it leaves a descriptor of a directory that is gone.
bool StillThere(int fd, const std::string& path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string PrivateName(const std::string& path) {
  static std::mt19937 names{std::random_device{}()};
  const std::size_t slash = path.rfind('/');
  char name[48];
  std::snprintf(name, sizeof name, ".held-%d-%08x", static_cast<int>(getpid()),
                static_cast<unsigned>(names()));
  return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + name;
}

}  // namespace

DirectoryHolds::~DirectoryHolds() {
  for (const auto& [path, fd] : held_) close(fd);
}

int DirectoryHolds::Make(const std::string& path) {
  const std::string made = PrivateName(path);
  if (mkdir(made.c_str(), 0777) != 0) return errno;
  const int fd = LockedDirectory(made);
  if (fd < 0) {
    const int error = errno;
    rmdir(made.c_str());
    return error;
  }
  if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    held_[path] = fd;
    return 0;
  }
  int error = errno;
  close(fd);
  rmdir(made.c_str());
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system that cannot rename without replacing: made in place and held at once.
  // Another start that finds it unheld in the moment between may take it as a leftover;
  // this one then answers that the name is taken and the run tries the next.
  if (mkdir(path.c_str(), 0777) != 0) return errno;
  const int in_place = LockedDirectory(path);
  if (in_place < 0 || !StillThere(in_place, path)) {
    if (in_place >= 0) close(in_place);
    return EEXIST;
  }
  held_[path] = in_place;
  return 0;
}

int DirectoryHolds::Take(const std::string& path) {
  const int fd = LockedDirectory(path);
  if (fd < 0) return errno;
  if (!StillThere(fd, path)) {
    close(fd);
    return ENOENT;
  }
  held_[path] = fd;
  return 0;
}

void DirectoryHolds::Release(const std::string& path) {
  const auto held = held_.find(path);
  if (held == held_.end()) return;
  close(held->second);
  held_.erase(held);
}

}  // namespace platform::host
