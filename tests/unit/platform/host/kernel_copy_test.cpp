// SPDX-License-Identifier: GPL-3.0-or-later
// Copies inside the kernel, and by hand where the kernel cannot (into a pipe).
#include "platform/host/kernel_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int FileWith(const std::string& bytes) {
  FILE* file = std::tmpfile();
  const int fd = dup(fileno(file));
  std::fclose(file);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string Contents(int fd) {
  std::string out;
  char block[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) out.append(block, n);
  return out;
}

TEST(KernelCopy, ToAFileInTheKernelAndToAPipeByHand) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 253);
  const int from = FileWith(bytes);
  const int to = FileWith("");
  uint64_t done = 0;
  bool read_failed = true;
  EXPECT_EQ(platform::host::CopyBytes(from, to, UINT64_MAX, done, read_failed), 0);
  EXPECT_EQ(done, bytes.size());
  EXPECT_FALSE(read_failed);
  EXPECT_EQ(Contents(to), bytes);

  // A pipe takes no copy_file_range: the rest goes by read and write, up to the most asked.
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  ASSERT_GE(fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20), 50000);
  lseek(from, 100, SEEK_SET);
  EXPECT_EQ(platform::host::CopyBytes(from, pipe_ends[1], 50000, done, read_failed), 0);
  EXPECT_EQ(done, 50000u);
  close(pipe_ends[1]);
  std::string piped;
  char block[4096];
  for (ssize_t n; (n = read(pipe_ends[0], block, sizeof block)) > 0;) piped.append(block, n);
  EXPECT_EQ(piped, bytes.substr(100, 50000));
  close(pipe_ends[0]);

  // A side that fails says which.
  EXPECT_NE(platform::host::CopyBytes(from, -1, 10, done, read_failed), 0);
  EXPECT_FALSE(read_failed);
  close(from);
  close(to);
}

}  // namespace
