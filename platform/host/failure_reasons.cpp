// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/failure_reasons.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"

namespace platform::host {

namespace {

// Explains a failed file call by examining the host file system again after the failure. A path
// that is not there is walked upward to the nearest directory that exists; a path that is there is
// checked for permissions, first its own and then its parent's. Where neither yields a reason, the
// words for the DOS code itself are used. The answer describes the disk at the time of asking, so
// it should be asked for soon after the failure.
std::string UserName(uid_t uid) {
  if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* entry = getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". Both "/" and "."
// are their own parents, which is what ends the upward walk in ExplainHostPath.
std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Ownership(const std::string& path, const struct stat& info) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return path + " belongs to " + UserName(info.st_uid) + ":" + GroupName(info.st_gid) + " (mode " +
         mode + ") and the door runs as " + ProcessUserName();
}

// Why nothing can be made in a directory: a read-only file system, or its owner and mode.
std::string WhyNotWritable(const std::string& directory, const struct stat& info,
                           uint16_t dos_code) {
  // Asked before access(), which also refuses writing on a read-only file system and would put the
  // blame on the owner and mode.
  struct statvfs volume {};
  if (statvfs(directory.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
    return "read-only file system at " + directory;
  if (access(directory.c_str(), W_OK | X_OK) != 0)
    return "access denied: " + Ownership(directory, info);
  // A file system that keeps no inode count reports zero for both figures, so zero free counts as
  // exhausted only when the total is not zero.
  if (statvfs(directory.c_str(), &volume) == 0 && volume.f_favail == 0 && volume.f_files != 0)
    return "no inodes left on the file system at " + directory;
  return DosErrorWords(dos_code);
}

}  // namespace

std::string ProcessUserName() {
  return UserName(geteuid());
}

std::string ExplainHostPath(const std::string& host_path, uint16_t dos_code) {
  if (host_path.empty()) return std::string(DosErrorWords(dos_code)) + " (no drive reaches it)";
  struct stat info {};
  if (lstat(host_path.c_str(), &info) != 0) {
    // The first part of the path that is not there, or the directory that hides it.
    std::string missing = host_path;
    std::string parent = Parent(missing);
    struct stat above {};
    // With only /a present, /a/b/c/d steps back until missing is /a/b and parent is /a, so the
    // message names /a/b, the first part lacking.
    while (parent != missing && stat(parent.c_str(), &above) != 0) {
      missing = parent;
      parent = Parent(missing);
    }
    // A directory without search permission makes its entries look absent, so this is ruled out
    // before anything is called missing.
    if (stat(parent.c_str(), &above) == 0 && access(parent.c_str(), X_OK) != 0)
      return host_path + ": access denied: " + Ownership(parent, above);
    if (missing != host_path) return host_path + ": no such directory " + missing;
    // Any other code for an absent path means that it was being created, so the directory meant to
    // hold it is examined.
    if (dos_code != kDosFileNotFound && dos_code != kDosPathNotFound)
      return host_path + ": " + WhyNotWritable(parent, above, dos_code);  // it was to be made
    return host_path + (dos_code == kDosPathNotFound ? ": no such directory" : ": no such file");
  }
  if (dos_code == kDosAccessDenied || dos_code == kDosWriteProtected) {
    // The path itself refused, or the directory that would have to change.
    const bool writing_inside = S_ISDIR(info.st_mode);
    if (access(host_path.c_str(), R_OK) != 0 ||
        (writing_inside && access(host_path.c_str(), W_OK | X_OK) != 0))
      return host_path + ": access denied: " + Ownership(host_path, info);
    const std::string parent = Parent(host_path);
    struct stat above {};
    if (stat(parent.c_str(), &above) == 0 && access(parent.c_str(), W_OK | X_OK) != 0)
      return host_path + ": " + WhyNotWritable(parent, above, dos_code);
    if (access(host_path.c_str(), W_OK) != 0)
      return host_path + ": access denied: " + Ownership(host_path, info);
    if (S_ISDIR(info.st_mode)) return host_path + ": is a directory";
  }
  return host_path + ": " + DosErrorWords(dos_code);
}

}  // namespace platform::host
