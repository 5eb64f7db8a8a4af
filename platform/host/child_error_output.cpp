// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/child_error_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace platform::host {

namespace {

// A child that floods its error output is still heard by its last words only.
constexpr off_t kKeptBytes = 4096;
constexpr std::size_t kLineLength = 200;

}  // namespace

// Close-on-exec keeps this descriptor out of started programs; a dup2 copy made for the child's
// error output lacks the flag and survives.
ChildErrorOutput::ChildErrorOutput() : fd_(memfd_create("torban-child-stderr", MFD_CLOEXEC)) {}

ChildErrorOutput::~ChildErrorOutput() {
  if (fd_ >= 0) close(fd_);
}

std::string ChildErrorOutput::LastLine() const {
  if (fd_ < 0) return {};
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (size <= 0) return {};
  // With 10000 bytes written, reading starts at 5904, so the first line seen may lack its
  // beginning.
  const off_t from = size > kKeptBytes ? size - kKeptBytes : 0;
  std::vector<char> bytes(static_cast<std::size_t>(size - from));
  const ssize_t got = pread(fd_, bytes.data(), bytes.size(), from);
  if (got <= 0) return {};
  bytes.resize(static_cast<std::size_t>(got));
  std::string line, last;
  for (char c : bytes) {
    if (c == '\n' || c == '\r') {
      // Empty lines never replace last, so the "\n" of a "\r\n" pair does no harm.
      if (!line.empty()) last = line;
      line.clear();
    } else if (static_cast<unsigned char>(c) >= 0x20 && line.size() < kLineLength) {
      line += c;
    }
  }
  // Text without a final line end wins: "a\nb" gives "b", "a\n" gives "a".
  return line.empty() ? last : line;
}

}  // namespace platform::host
