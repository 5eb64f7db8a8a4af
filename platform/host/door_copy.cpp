// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/door_copy.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::host {

namespace {

// The kernel's link names the real file, so a start through a link on PATH still gives the
// program's own directory. The final slash is kept for appending names; a failed read gives an
// empty string.
std::string OwnDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length comes from its result.
  const std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Device and inode together identify a file, so links and different spellings match. If either
// stat fails the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void RunFromDoorDirectory(char** argv) {
  const std::string own = OwnDirectory();
  // The installed programs live in PREFIX/lib/torban beside the template door directory in
  // PREFIX/share/torban/door (what torban-setup copies from); a door directory is any other.
  if (own.empty() || !IsFile(own + "../../share/torban/door/TORBAN.CFG") ||
      IsFile(own + "TORBAN.CFG"))
    return;
  char cwd[PATH_MAX];
  const std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : "";
  const std::string copy = here + "torban";
  // access also accepts a searchable directory, hence IsFile. SameFile keeps the installed program
  // from starting itself over and over when run in its own directory.
  if (!here.empty() && access(copy.c_str(), X_OK) == 0 && IsFile(copy) &&
      !SameFile(copy, own + "torban")) {
    // execv returns only on failure, and then the message and exit below follow.
    execv(copy.c_str(), argv);
  }
  std::fprintf(stderr,
               "torban: %s is where the installed program lives, not a door directory.\n"
               "A door runs from a directory of its own: make one with torban-setup DIR, then\n"
               "start DIR/torban (or run torban in DIR, which starts the copy there).\n",
               own.c_str());
  std::exit(1);
}

}  // namespace platform::host
