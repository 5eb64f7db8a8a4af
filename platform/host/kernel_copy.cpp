// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/kernel_copy.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

namespace platform::host {
namespace {

constexpr uint64_t kChunk = 1 << 20;

int PlainCopy(int from, int to, uint64_t most, uint64_t& done, bool& read_failed) {
  char buffer[65536];
  while (done < most) {
    const ssize_t got = read(from, buffer, std::min<uint64_t>(sizeof buffer, most - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return read_failed = true, errno;
    if (got == 0) return 0;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = write(to, buffer + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      put += n;
      done += static_cast<uint64_t>(n);
    }
  }
  return 0;
}

}  // namespace

int CopyBytes(int from, int to, uint64_t most, uint64_t& done, bool& read_failed) {
  done = 0;
  read_failed = false;
  while (done < most) {
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, std::min(kChunk, most - done), 0);
    if (n > 0) {
      done += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    // Not between these two (across file system kinds on older kernels, a file system
    // without it): the rest by hand, from where the kernel stopped.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      uint64_t rest = 0;
      const int error = PlainCopy(from, to, most - done, rest, read_failed);
      done += rest;
      return error;
    }
    // copy_file_range does not say which side failed; a write fault is the likelier.
    return errno;
  }
  return 0;
}

}  // namespace platform::host
