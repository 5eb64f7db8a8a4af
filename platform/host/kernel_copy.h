// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copying a file's bytes between two descriptors inside the kernel (copy_file_range), with a
// plain read and write where the kernel cannot (another file system kind, an old kernel).
#include <cstdint>

namespace platform::host {

// Copies from the current position of `from` to that of `to` until the end of `from` or
// `most` bytes, whichever comes first; `done` counts the bytes moved. 0, or the errno of
// the failure (`read_failed` then tells which side failed). `from` must be a regular file.
int CopyBytes(int from, int to, uint64_t most, uint64_t& done, bool& read_failed);

}  // namespace platform::host
