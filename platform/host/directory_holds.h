// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds on directories: an exclusive lock on an open descriptor of the directory, which
// the kernel drops when the process ends, however it ends. A directory nobody holds is
// one a run that was killed left behind.
#include <map>
#include <string>

namespace platform::host {

class DirectoryHolds {
 public:
  DirectoryHolds() = default;
  DirectoryHolds(const DirectoryHolds&) = delete;
  DirectoryHolds& operator=(const DirectoryHolds&) = delete;
  ~DirectoryHolds();

  // Makes the directory and holds it in one step: it is made under a private name, held,
  // and renamed into place only if the name is still free, so no other process ever sees
  // it unheld. 0, EEXIST when the name is taken, or the errno of the failure.
  int Make(const std::string& path);
  // Holds an existing directory that no live process holds: 0, EWOULDBLOCK while one does,
  // ENOENT when it went meanwhile.
  int Take(const std::string& path);
  // The directory was removed: its hold ends.
  void Release(const std::string& path);

 private:
  std::map<std::string, int> held_;  // host path -> the locked descriptor
};

}  // namespace platform::host
