// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/host_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "platform/ascii.h"
#include "platform/host/directory_holds.h"
#include "platform/host/directory_views.h"
#include "platform/host/dos_names.h"
#include "platform/host/failure_reasons.h"
#include "platform/host/kernel_copy.h"
#include "platform/host/share_locks.h"

// Carries out DOS file calls on the Linux file system. A DOS path is parsed against the current
// drive and that drive's current directory, then resolved one component at a time to a host path,
// and host errors come back as DOS codes. Open files sit in one table that the handle calls share,
// each entry pairing a descriptor with its sharing record. A wildcard search instead keeps its
// state in the caller's FindData, from FindFirst through each FindNext. Drives, working directory
// and environment are taken over once, at construction.
extern char** environ;

namespace platform::host {
namespace {

constexpr uint16_t kFirstHandle = 5;  // 0-4 are the standard handles
// Slots 0 to 249 become handles 5 to 254.
constexpr std::size_t kMaxHandles = 250;
constexpr const char* kAttributeName = "user.DOSATTRIB";
// The bits kept in the extended attribute. Read-only and directory are left out because the file's
// mode and type already tell them.
constexpr uint8_t kStoredAttributes = kAttrHidden | kAttrSystem | kAttrArchive;

// "/" and "a" give "/a", without a doubled slash. An empty name gives the directory with a closing
// slash, which FindFirst uses as the prefix for its entries.
std::string Child(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// Purely textual: links are not followed, and a ".." at the root is dropped. "/srv/./a/../b/"
// gives srv and b. Drive roots and host paths both pass through here, so they can be compared part
// by part.
std::vector<std::string> SplitHost(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    i = j + 1;
  }
  return parts;
}

std::string JoinHost(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

uint16_t FromErrno(int error) {
  return DosErrorOf(error);
}

uint8_t StoredAttributes(const std::string& path) {
  char value[64];
  ssize_t n = getxattr(path.c_str(), kAttributeName, value, sizeof value - 1);
  // Covers the error result -1, such as a file without the attribute, as well as a text too short
  // to hold a digit after "0x".
  if (n < 3) return 0;
  value[n] = '\0';
  // The text form "0xNN" that Samba and Wine keep.
  if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  return static_cast<uint8_t>(std::strtoul(value + 2, nullptr, 16)) & kStoredAttributes;
}

// Zero bits remove the attribute instead of storing "0x0", so a file with nothing to remember
// carries none; one that had none already counts as success.
uint16_t StoreAttributes(const std::string& path, uint8_t bits) {
  int result;
  if (bits == 0) {
    result = removexattr(path.c_str(), kAttributeName);
    if (result != 0 && errno == ENODATA) result = 0;
  } else {
    char value[8];
    int n = std::snprintf(value, sizeof value, "0x%x", bits);
    result = setxattr(path.c_str(), kAttributeName, value, n, 0);
  }
  // A file system without extended attributes keeps only read-only and directory.
  if (result != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) result = 0;
  return result == 0 ? kDosOk : kDosAccessDenied;
}

// Packs local time in the DOS form: years since 1980, month and day in the date; hours, minutes
// and two-second steps in the time. 1999-12-31 23:59:58 gives 19, 12, 31 as 0x279F and 23, 59, 29
// as 0xBF7D.
void DosStamp(time_t t, uint16_t& date, uint16_t& time) {
  // Files of one directory mostly share their times; the local-time conversion is the
  // costly part.
  static time_t last_time = -1;
  static uint16_t last_date = 0, last_clock = 0;
  if (t == last_time) {
    date = last_date;
    time = last_clock;
    return;
  }
  tm lt{};
  localtime_r(&t, &lt);
  // DOS dates begin in 1980, so anything older shows as 1 January 1980, midnight. A failed
  // conversion leaves the zeroed tm and ends here too.
  if (lt.tm_year < 80) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  // The year has seven bits, so years past 2107 are held at 127 rather than spilling out of the
  // field.
  int year = lt.tm_year - 80 > 127 ? 127 : lt.tm_year - 80;
  date = static_cast<uint16_t>(year << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
  time = static_cast<uint16_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
  last_time = t;
  last_date = date;
  last_clock = time;
}

// DOS sizes and positions have 32 bits. A file of 5 GiB reports 0xFFFFFFFF; a plain cast would
// make it look like 1 GiB.
uint32_t Clamp32(off_t value) {
  return value > off_t(0xFFFFFFFF) ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Combines the host type and mode, the leading dot of the name and the stored bits. With a
// directory entry given, the stored bits are remembered in it; without one they are read from the
// file on every call.
uint8_t AttributesOf(const std::string& path, std::string_view name, const struct stat& st,
                     const DirectoryEntry* entry = nullptr) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attributes |= kAttrHidden;
  if (entry == nullptr) return attributes | StoredAttributes(path);
  // Setting an extended attribute changes the file's ctime, so the bits read at one ctime
  // hold until the next change.
  if (!entry->attr_known || entry->attr_inode != st.st_ino ||
      entry->attr_ctime.tv_sec != st.st_ctim.tv_sec ||
      entry->attr_ctime.tv_nsec != st.st_ctim.tv_nsec) {
    entry->attr_bits = StoredAttributes(path);
    entry->attr_inode = st.st_ino;
    entry->attr_ctime = st.st_ctim;
    entry->attr_known = true;
  }
  return attributes | entry->attr_bits;
}

// The details of one entry as the host has them now; false when it is gone, or a dangling
// link. dir_fd >= 0 lets the stat go relative to the directory.
bool ReadDetails(const std::string& path, const std::string& host, const DirectoryEntry* entry,
                 int dir_fd, FindDetails& details) {
  struct stat st;
  // Both forms follow links, so a link shows its target's size, time and type, and a dangling one
  // fails.
  int result = dir_fd >= 0 ? fstatat(dir_fd, host.c_str(), &st, 0) : stat(path.c_str(), &st);
  if (result != 0) return false;
  details.attribute = AttributesOf(path, host, st, entry);
  details.size = S_ISDIR(st.st_mode) ? 0 : Clamp32(st.st_size);
  DosStamp(st.st_mtime, details.date, details.time);
  return true;
}

// The type from the directory listing answers without a system call; lstat is needed only when
// there is no entry or its type is unknown. An empty name, as FindNext passes for "." and "..", is
// no link without an entry.
bool IsLink(const std::string& path, const std::string& host, const DirectoryEntry* entry) {
  if (entry != nullptr && entry->type != DT_UNKNOWN) return entry->type == DT_LNK;
  struct stat link;
  return !host.empty() && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

// An entry drops out when it has a filtered attribute the caller did not ask for. The mask only
// widens a search: a file without attributes passes every mask, even 0.
bool Excluded(uint8_t attribute, uint8_t mask) {
  return (attribute & kAttrSearchFiltered & ~mask) != 0;
}

// One parsed path component. The flag matters in Resolve: a name taken from a current directory
// was resolved when that directory was set and is not looked up again.
struct Component {
  std::string name;
  bool host = false;  // already a host name (a component of a current directory)
};

// The outcome of Resolve. When only the last component is missing, host and components still hold
// the path it would have, which create, rename and make directory rely on. The drive stays -1 when
// the path's drive is not mapped, and host stays empty when parsing fails.
struct Resolved {
  uint16_t error = kDosOk;  // kDosFileNotFound: only the last component is missing
  int drive = -1;
  std::string host;
  std::vector<std::string> components;  // host names below the drive's root
};

// Missing on the last component becomes "file not found", so the name can be created; NotDirectory
// becomes "path not found" wherever it occurs.
enum class Lookup { Found, Missing, NotDirectory };

// An open file. Destroying the struct closes nothing: HostFiles::Close must close the descriptor
// and release the sharing record.
struct HostHandle {
  int fd = -1;
  bool can_read = false;
  bool can_write = false;
  ShareRecord share;
};

// The state of one wildcard search, passed along from FindData to FindData. It holds on to the
// directory view it began with, so an index handed out for a later Describe keeps naming the same
// entry.
struct HostSearch : FindSearch {
  std::shared_ptr<const DirectoryView> view;
  std::string dir;
  std::string path;  // dir + "/" + an entry's name, rebuilt in place for each entry
  std::size_t path_prefix = 0;
  int dir_fd = -1;
  std::string pattern;  // FcbForm
  uint8_t attributes = 0;
  int next = 0;  // -2 ".", -1 "..", then entries

  ~HostSearch() override {
    if (dir_fd >= 0) close(dir_fd);
  }

  // Reuses one string to spare an allocation per entry, so the reference returned is good only
  // until the next call.
  const std::string& PathOf(const DirectoryEntry& entry) {
    path.resize(path_prefix);
    path += entry.host;
    return path;
  }

  // An entry listed before its details were read. One that has gone meanwhile keeps what
  // its directory entry told.
  FindDetails Describe(uint32_t index) override {
    const DirectoryEntry& entry = view->entries[index];
    FindDetails details;
    if (!ReadDetails(PathOf(entry), entry.host, &entry, dir_fd, details)) {
      details.attribute = TypeAttributes(entry);
    }
    return details;
  }

  // The attributes the directory entry itself tells: a directory, a name beginning with ".".
  static uint8_t TypeAttributes(const DirectoryEntry& entry) {
    uint8_t attributes = entry.type == DT_DIR ? kAttrDirectory : 0;
    return entry.host[0] == '.' ? attributes | kAttrHidden : attributes;
  }

  // Whether the entry can be listed before its details are read: its type is known from the
  // directory (no link, which may dangle, nor an unknown one) and the mask needs no stored
  // attribute to decide.
  bool ListsUnread(const DirectoryEntry& entry) const {
    return entry.type != DT_UNKNOWN && entry.type != DT_LNK &&
           (attributes & (kAttrHidden | kAttrSystem)) == (kAttrHidden | kAttrSystem);
  }
};

// Keeps the drives, a current directory for each, the open handles and the reason for the last
// refused open. Public calls taking a path go through Resolve, those taking a handle through Find.
class HostFiles final : public Files {
 public:
  explicit HostFiles(HostFilesSettings settings)
      : settings_(std::move(settings)), shares_(settings_.share_directory) {
    for (int d = 0; d < 26; ++d) {
      if (!settings_.drives[d].empty()) roots_[d] = SplitHost(settings_.drives[d]);
    }
    int drive = -1;
    std::vector<std::string> within;
    // The program starts on the drive and in the DOS directory that match its host working
    // directory, if some drive reaches it.
    if (ReachingDrive(settings_.working_directory, drive, within)) {
      current_drive_ = drive;
      cwd_[drive] = std::move(within);
    } else {
      // Otherwise C is chosen when mapped, else the highest mapped letter: with D and F mapped, F
      // is taken first and D no longer replaces it.
      for (int d = 25; d >= 0; --d) {
        if (Mapped(d) && (d == 2 || !Mapped(current_drive_))) current_drive_ = d;
      }
    }
  }

  ~HostFiles() override {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      // Goes through Close so that the sharing records are released along with the descriptors.
      if (handles_[i]) Close(static_cast<uint16_t>(kFirstHandle + i));
    }
  }

  uint16_t Open(std::string_view path, uint8_t mode, uint16_t& handle) override {
    return Noted(OpenFile(path, mode, handle));
  }

  uint16_t Create(std::string_view path, uint8_t attributes, uint16_t& handle) override {
    return Noted(CreateFile(path, attributes, false, handle));
  }

  uint16_t CreateNew(std::string_view path, uint8_t attributes, uint16_t& handle) override {
    return Noted(CreateFile(path, attributes, true, handle));
  }

  // Draws random names of eight hex digits until an exclusive create succeeds, so an existing file
  // is never taken over. A name in use leads to another draw; any other error ends the loop. The
  // directory is put before the name as it is, so it must bring its own closing separator.
  DosResult<UniqueFile> CreateUnique(std::string_view directory, uint8_t attributes) override {
    static std::mt19937 names{std::random_device{}()};
    for (;;) {
      char base[9];
      std::snprintf(base, sizeof base, "%08X", unsigned(names()));
      UniqueFile file;
      file.path = std::string(directory) + base;
      const uint16_t error = Noted(CreateFile(file.path, attributes, true, file.handle));
      if (error == kDosOk) return file;
      if (error != kDosFileExists) return DosResult<UniqueFile>::Failure(error);
    }
  }

  uint16_t ExtendedError() override { return extended_error_; }

  // The low three bits of the mode give the access, bits 4 to 6 the sharing: 0x42 is access 2,
  // read and write, with sharing 4. The host file is checked and opened first; Register then
  // settles the sharing and hands out the handle.
  uint16_t OpenFile(std::string_view path, uint8_t mode, uint16_t& handle) {
    uint8_t access = mode & 0x07;
    uint8_t sharing = (mode >> 4) & 0x07;
    if (access > kAccessReadWrite || sharing > 4) return kDosInvalidAccess;
    Resolved r = Resolve(path);
    if (r.error != kDosOk) return r.error;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0) return FromErrno(errno);
    // stat comes before open because opening a FIFO could block until another process takes the
    // other end.
    if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
      return kDosAccessDenied;
    bool read = access != kAccessWrite;
    bool write = access != kAccessRead;
    if (write && !(st.st_mode & S_IWUSR)) return kDosAccessDenied;  // read-only, for root too
    int flags = access == kAccessRead ? O_RDONLY : access == kAccessWrite ? O_WRONLY : O_RDWR;
    int fd = open(r.host.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FromErrno(errno);
    // Sharing 1 denies others both reading and writing, 2 only writing, 3 only reading; 0 and 4
    // deny nothing.
    ShareWish wish{read, write, sharing == 1 || sharing == 3, sharing == 1 || sharing == 2};
    return Register(fd, wish, handle);
  }

  uint16_t Close(uint16_t handle) override {
    HostHandle* h = Find(handle);
    if (h == nullptr) return kDosInvalidHandle;
    int result = close(h->fd);
    // Kept at once, since releasing the sharing record may change errno. The record and the slot
    // are given up even if the close fails, so the handle is invalid afterwards either way.
    int error = errno;
    shares_.Release(h->share);
    handles_[handle - kFirstHandle].reset();
    // A write the kernel kept back may fail only here.
    return result == 0 ? kDosOk : DosErrorOf(error, HostCall::Write);
  }

  uint16_t Read(uint16_t handle, void* data, uint32_t count, uint32_t& done) override {
    done = 0;
    HostHandle* h = Find(handle);
    if (h == nullptr) return kDosInvalidHandle;
    if (!h->can_read) return kDosAccessDenied;
    auto* bytes = static_cast<char*>(data);
    // The host may deliver less than was asked for, so reading goes on until the count is met or
    // the file ends. With a result of kDosOk, a short count therefore means end of file.
    while (done < count) {
      ssize_t n = read(h->fd, bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosErrorOf(errno, HostCall::Read);
      if (n == 0) break;
      done += static_cast<uint32_t>(n);
    }
    return kDosOk;
  }

  uint16_t Write(uint16_t handle, const void* data, uint32_t count, uint32_t& done) override {
    done = 0;
    HostHandle* h = Find(handle);
    if (h == nullptr) return kDosInvalidHandle;
    if (!h->can_write) return kDosAccessDenied;
    // In DOS, writing zero bytes sets the file's length to the current position. At position 100,
    // a file of 40 bytes grows to 100 and one of 500 is cut to 100.
    if (count == 0) {
      off_t at = lseek(h->fd, 0, SEEK_CUR);
      return at >= 0 && ftruncate(h->fd, at) == 0 ? kDosOk : kDosAccessDenied;
    }
    return WriteAll(h->fd, data, count, done);
  }

  uint16_t Append(uint16_t handle, const void* data, uint32_t count, uint32_t& done) override {
    done = 0;
    HostHandle* h = Find(handle);
    if (h == nullptr) return kDosInvalidHandle;
    if (!h->can_write) return kDosAccessDenied;
    // RWF_APPEND makes the kernel place the whole write at the end under the file's lock, so
    // lines from several processes never overwrite or tear each other; unlike O_APPEND it
    // leaves no mode on the descriptor that would have to be put back for later writes.
    return WriteAll(h->fd, data, count, done, RWF_APPEND);
  }

  uint16_t Seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) override {
    HostHandle* h = Find(handle);
    if (h == nullptr) return kDosInvalidHandle;
    if (origin > kSeekFromEnd) return kDosInvalidFunction;
    int whence = origin == kSeekFromStart     ? SEEK_SET
                 : origin == kSeekFromCurrent ? SEEK_CUR
                                              : SEEK_END;
    // The offset is signed, so -10 from the end is valid. A target before the start of the file
    // makes lseek fail, and the position stays where it was.
    off_t at = lseek(h->fd, offset, whence);
    if (at < 0) return kDosInvalidFunction;
    position = Clamp32(at);
    return kDosOk;
  }

  uint16_t Size(uint16_t handle, uint32_t& size) override {
    HostHandle* h = Find(handle);
    if (h == nullptr) return kDosInvalidHandle;
    struct stat st;
    if (fstat(h->fd, &st) != 0) return FromErrno(errno);
    size = Clamp32(st.st_size);
    return kDosOk;
  }

  uint16_t Copy(uint16_t from, uint16_t to, uint32_t most, uint32_t& done) override {
    done = 0;
    HostHandle* in = Find(from);
    HostHandle* out = Find(to);
    if (in == nullptr || out == nullptr) return kDosInvalidHandle;
    if (!in->can_read || !out->can_write) return kDosAccessDenied;
    struct stat st;
    if (fstat(in->fd, &st) != 0) return FromErrno(errno);
    if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
    uint64_t moved = 0;
    bool read_failed = false;
    const int error = CopyBytes(in->fd, out->fd, most, moved, read_failed);
    // The count moved is reported even when the copy fails part way.
    done = Clamp32(static_cast<off_t>(moved));
    if (error == 0) return kDosOk;
    return DosErrorOf(error, read_failed ? HostCall::Read : HostCall::Write);
  }

  // The old name must exist, and the new one must lack nothing but its last component. A move
  // between drives is refused by drive letter, even when both letters lie on one host file system.
  uint16_t Rename(std::string_view old_path, std::string_view new_path) override {
    Resolved from = Resolve(old_path);
    if (from.error != kDosOk) return from.error;
    if (from.components.empty()) return kDosAccessDenied;
    Resolved to = Resolve(new_path);
    if (to.drive < 0) return kDosPathNotFound;
    if (to.drive != from.drive) return kDosNotSameDevice;
    if (to.error == kDosOk) return kDosAccessDenied;  // DOS never replaces a file by renaming
    if (to.error != kDosFileNotFound) return kDosPathNotFound;
    // RENAME_NOREPLACE checks and renames in one step, so a file that another process creates
    // under the new name in the meantime is not overwritten.
    if (renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE) == 0) {
      return kDosOk;
    }
    if (errno == EEXIST) return kDosAccessDenied;
    // These two errors mean that the file system or kernel does not know the flag; then a separate
    // check and a plain rename do the work.
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno);
    struct stat st;
    // lstat, so that a dangling link under the new name also counts as taken.
    if (lstat(to.host.c_str(), &st) == 0) return kDosAccessDenied;
    return rename(from.host.c_str(), to.host.c_str()) == 0 ? kDosOk : FromErrno(errno);
  }

  uint16_t Delete(std::string_view path) override {
    Resolved r = Resolve(path);
    if (r.error != kDosOk) return r.error;
    struct stat st;
    if (lstat(r.host.c_str(), &st) != 0) return FromErrno(errno);
    if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
    // A link is removed itself, whatever it points at; a read-only file stays.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return kDosAccessDenied;
    return unlink(r.host.c_str()) == 0 ? kDosOk : FromErrno(errno);
  }

  uint16_t GetAttributes(std::string_view path, uint8_t& attributes) override {
    Resolved r = Resolve(path);
    if (r.error != kDosOk) return r.error;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0) return FromErrno(errno);
    // A drive's root has no component and passes an empty name, so it cannot become hidden through
    // a leading dot.
    attributes = AttributesOf(r.host, r.components.empty() ? "" : r.components.back(), st);
    return kDosOk;
  }

  uint16_t SetAttributes(std::string_view path, uint8_t attributes) override {
    Resolved r = Resolve(path);
    if (r.error != kDosOk) return r.error;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0) return FromErrno(errno);
    // The directory bit is accepted only where it already holds: it cannot turn a file into a
    // directory.
    if ((attributes & kAttrVolume) || ((attributes & kAttrDirectory) && !S_ISDIR(st.st_mode))) {
      return kDosAccessDenied;
    }
    return ApplyAttributes(r.host, st, attributes);
  }

  uint16_t MakeDirectory(std::string_view path) override {
    Resolved r = Resolve(path);
    if (r.error == kDosOk) return kDosAccessDenied;
    // "File not found" is the result wanted here: all directories above exist and the last name is
    // free.
    if (r.error != kDosFileNotFound) return kDosPathNotFound;
    if (mkdir(r.host.c_str(), 0777) == 0) return kDosOk;
    return errno == ENOENT ? kDosPathNotFound : FromErrno(errno);
  }

  uint16_t RemoveDirectory(std::string_view path) override {
    Resolved r = Resolve(path);
    if (r.error != kDosOk) return kDosPathNotFound;
    // Compares host components, so another spelling or an alias of the current directory is
    // recognised too. Each drive has its own current directory, and the one on the path's drive
    // counts.
    if (r.components == cwd_[r.drive]) return kDosCurrentDirectory;
    if (r.components.empty()) return kDosAccessDenied;
    struct stat st;
    // lstat does not follow links, so a link to a directory is answered as "path not found" and
    // stays.
    if (lstat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    if (rmdir(r.host.c_str()) == 0) {
      holds_.Release(r.host);
      return kDosOk;
    }
    return errno == ENOENT || errno == ENOTDIR ? kDosPathNotFound : FromErrno(errno);
  }

  uint16_t MakeHeldDirectory(std::string_view path) override {
    Resolved r = Resolve(path);
    if (r.error == kDosOk) return kDosAccessDenied;
    if (r.error != kDosFileNotFound) return kDosPathNotFound;
    // Make returns the error number itself, 0 for success, so errno is not consulted here; the
    // same goes for Take below.
    const int error = holds_.Make(r.host);
    if (error == 0) return kDosOk;
    return error == ENOENT ? kDosPathNotFound : FromErrno(error);
  }

  uint16_t TakeDirectory(std::string_view path) override {
    Resolved r = Resolve(path);
    if (r.error != kDosOk) return kDosPathNotFound;
    const int error = holds_.Take(r.host);
    if (error == 0) return kDosOk;
    return error == ENOENT || error == ENOTDIR ? kDosPathNotFound : kDosAccessDenied;
  }

  uint16_t FreeSpace(std::string_view path, uint64_t& bytes) override {
    bytes = 0;
    Resolved r = Resolve(path);
    if (r.drive < 0) return kDosInvalidDrive;
    // A name not made yet: the directory it would be made in.
    std::string host = r.host;
    // For a missing /srv/c/NEW this asks about /srv/c/, since statvfs needs a path that exists.
    if (r.error == kDosFileNotFound) host = host.substr(0, host.rfind('/') + 1);
    struct statvfs fs;
    if (statvfs(host.c_str(), &fs) != 0) return FromErrno(errno);
    // f_bavail counts the blocks open to ordinary users, without those reserved for root.
    bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return kDosOk;
  }

  uint16_t ChangeDirectory(std::string_view path) override {
    Resolved r = Resolve(path);
    if (r.error != kDosOk) return kDosPathNotFound;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    // Changes the directory of the path's own drive and leaves the current drive alone, as DOS
    // does. The names kept are host names, so later relative paths need no lookup for them.
    cwd_[r.drive] = std::move(r.components);
    return kDosOk;
  }

  uint8_t CurrentDrive() override { return static_cast<uint8_t>(current_drive_); }

  uint16_t SelectDrive(uint8_t drive) override {
    if (drive >= 26 || !Mapped(drive)) return kDosInvalidDrive;
    current_drive_ = drive;
    return kDosOk;
  }

  uint16_t CurrentDirectory(uint8_t drive, std::string& directory) override {
    // Drive 0 means the current one, 1 is A, 2 is B. The result has neither drive letter nor
    // leading backslash, so a root gives an empty string.
    int d = drive == 0 ? current_drive_ : drive - 1;
    if (d >= 26 || !Mapped(d)) return kDosInvalidDrive;
    directory = DosComponents(roots_[d], cwd_[d]);
    return kDosOk;
  }

  // Splits the pattern into directory and name. A name without wildcards is answered by one lookup
  // and leaves no search behind, so the next FindNext ends at once; a pattern sets up a HostSearch
  // and takes its first match from FindNext.
  uint16_t FindFirst(std::string_view pattern, uint8_t attributes, FindData& found) override {
    found.search.reset();
    std::size_t cut = pattern.find_last_of("\\/");
    std::string_view dir_part;
    std::string_view name;
    if (cut != std::string_view::npos) {
      dir_part = pattern.substr(0, cut + 1);
      name = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
      dir_part = pattern.substr(0, 2);
      name = pattern.substr(2);
    } else {
      name = pattern;
    }
    std::string dir_path(dir_part);
    // "C:*.TXT" leaves "C:", which becomes "C:.", the current directory of that drive; a bare
    // "*.TXT" becomes ".".
    if (dir_path.empty() || dir_path.back() == ':') dir_path += '.';
    Resolved dir = Resolve(dir_path);
    if (dir.error != kDosOk) return kDosPathNotFound;
    auto search = std::make_shared<HostSearch>();
    search->view = views_.Get(dir.host);
    if (search->view == nullptr) return kDosPathNotFound;
    // A search for the volume label alone finds nothing, but only after the directory has proved
    // to exist.
    if (attributes == kAttrVolume || name.empty()) return kDosNoMoreFiles;
    search->dir = dir.host;
    search->attributes = attributes;
    if (!HasWildcard(name)) {
      std::string host;
      if (LookUp(dir.host, name, host) != Lookup::Found) return kDosNoMoreFiles;
      const DirectoryEntry* entry = search->view->FindHost(host);
      std::string path = Child(dir.host, host);
      FindDetails details;
      if (!ReadDetails(path, host, entry, -1, details) || Excluded(details.attribute, attributes)) {
        return kDosNoMoreFiles;
      }
      FindData data;
      // A file that LookUp found on disk may not be in the view; its DOS name is then the name
      // asked for, in capitals.
      data.name = entry != nullptr ? entry->dos : UpperAscii(name);
      data.is_link = IsLink(path, host, entry);
      data.SetDetails(details);
      found = std::move(data);
      return kDosOk;
    }
    // If this open fails, dir_fd is -1 and ReadDetails uses the full path instead.
    search->dir_fd = open(dir.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    search->path = Child(dir.host, "");
    search->path_prefix = search->path.size();
    search->pattern = FcbForm(name);
    // A drive's root has no "." and ".." entries, so its listing starts with the first real one.
    search->next = dir.components.empty() ? 0 : -2;
    found.search = search;
    return FindNext(found);
  }

  uint16_t FindNext(FindData& found) override {
    auto* search = dynamic_cast<HostSearch*>(found.search.get());
    if (search == nullptr) return kDosNoMoreFiles;
    const auto& entries = search->view->entries;
    // The cast keeps the comparison signed: against an unsigned size, -2 would become a huge
    // number and the listing would end before it began.
    while (search->next < static_cast<int>(entries.size())) {
      // Moves on before any test, so each continue below goes to the next entry.
      int index = search->next++;
      if (index < 0) {
        std::string dots = index == -2 ? "." : "..";
        if (!(search->attributes & kAttrDirectory) || !FcbMatches(search->pattern, FcbForm(dots))) {
          continue;
        }
        FindDetails details;
        if (!ReadDetails(index == -2 ? search->dir : Child(search->dir, ".."), "", nullptr, -1,
                         details)) {
          continue;
        }
        FindData data;
        data.name = std::move(dots);
        data.SetDetails(details);
        // The search is moved out before found is overwritten, since found may hold the last
        // reference to it.
        data.search = std::move(found.search);
        found = std::move(data);
        return kDosOk;
      }
      const DirectoryEntry& entry = entries[index];
      if (!FcbMatches(search->pattern, entry.fcb)) continue;
      FindData data;
      if (search->ListsUnread(entry)) {
        if (Excluded(HostSearch::TypeAttributes(entry), search->attributes)) continue;
        // Stores the search and the index, through which Describe can read size, time and
        // attributes once they are wanted; a listing of names alone is spared a stat per file.
        data.DescribeLater(found.search, static_cast<uint32_t>(index));
      } else {
        const std::string& path = search->PathOf(entry);
        FindDetails details;
        if (!ReadDetails(path, entry.host, &entry, search->dir_fd, details) ||
            Excluded(details.attribute, search->attributes)) {
          continue;
        }
        data.SetDetails(details);
        data.is_link = IsLink(path, entry.host, &entry);
      }
      data.name = entry.dos;
      data.search = std::move(found.search);
      found = std::move(data);
      return kDosOk;
    }
    // Lets go of the view and the directory descriptor; a further call finds no search and gives
    // the same answer.
    found.search.reset();
    return kDosNoMoreFiles;
  }

  std::string Explain(std::string_view path, uint16_t code) override {
    return ExplainHostPath(HostPath(path), code);
  }

  // Also answers for names that do not exist yet, giving the path they would have. The string is
  // empty when no drive reaches the path or it climbs above the root.
  std::string HostPath(std::string_view dos_path) override {
    Resolved r = Resolve(dos_path);
    return r.drive < 0 ? std::string() : r.host;
  }

  std::string DosPath(std::string_view host_path) override {
    int drive = -1;
    std::vector<std::string> within;
    std::string absolute(host_path);
    // A relative host path is taken from the working directory in the settings, not from the DOS
    // current directory, which may have changed since.
    if (absolute.empty() || absolute[0] != '/')
      absolute = Child(settings_.working_directory, absolute);
    if (!ReachingDrive(absolute, drive, within)) return std::string();
    std::string out(1, static_cast<char>('A' + drive));
    return out + ":\\" + DosComponents(roots_[drive], within);
  }

  std::vector<std::string> Environment() override {
    std::vector<std::string> out;
    out.reserve(settings_.environment.size());
    for (const std::string& entry : settings_.environment) {
      std::size_t eq = entry.find('=');
      if (eq == std::string::npos) continue;
      std::string name = entry.substr(0, eq);
      out.push_back(name + '=' + DosValue(name, entry.substr(eq + 1)));
    }
    return out;
  }

  std::string EnvironmentValue(std::string_view name) override {
    for (const std::string& entry : settings_.environment) {
      // The "=" must follow the name directly, so PATH does not match an entry PATHEXT=... The
      // comparison is case-sensitive.
      if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name)) {
        return DosValue(name, entry.substr(name.size() + 1));
      }
    }
    return std::string();
  }

 private:
  // Tracks the directories made or taken through the held-directory calls; RemoveDirectory
  // releases a path here once it is gone.
  DirectoryHolds holds_;

  bool Mapped(int drive) const {
    return drive >= 0 && drive < 26 && !settings_.drives[drive].empty();
  }

  // The drive whose root holds the (absolute) host path most closely, and the components of
  // the path below that root.
  bool ReachingDrive(const std::string& host_path, int& drive, std::vector<std::string>& within) {
    std::vector<std::string> parts = SplitHost(host_path);
    drive = -1;
    std::size_t best = 0;
    for (int d = 0; d < 26; ++d) {
      if (!Mapped(d)) continue;
      const auto& root = roots_[d];
      // Only a longer root replaces one already found. With C at /srv/c and D at /srv/c/games,
      // /srv/c/games/x belongs to D; of two equal roots the lower letter wins.
      if (root.size() > parts.size() || (drive >= 0 && root.size() <= best)) continue;
      // Whole components are compared, so /srv/cd is not taken to lie below /srv/c.
      if (!std::equal(root.begin(), root.end(), parts.begin())) continue;
      drive = d;
      best = root.size();
    }
    if (drive < 0) return false;
    within.assign(parts.begin() + static_cast<std::ptrdiff_t>(best), parts.end());
    return true;
  }

  // The DOS names of host components below a root, joined with backslashes.
  std::string DosComponents(const std::vector<std::string>& root,
                            const std::vector<std::string>& components) {
    std::string dir = JoinHost(root);
    std::string out;
    for (const std::string& part : components) {
      if (!out.empty()) out += '\\';
      auto view = views_.Get(dir);
      const DirectoryEntry* entry = view == nullptr ? nullptr : view->FindHost(part);
      if (entry != nullptr) {
        out += entry->dos;
      } else {
        // A component the directory view does not list keeps its own name, in capitals if it
        // already has the short DOS form.
        out += IsShortName(part) ? UpperAscii(part) : part;
      }
      // Descends by host name, whatever DOS name was written out, because the next view is fetched
      // by host path.
      dir = Child(dir, part);
    }
    return out;
  }

  // Translates the variables that hold paths. PATH changes its separator and loses the elements no
  // drive reaches: with C at /srv/c as the only drive, "/srv/c/bin:/opt/x" becomes "C:\BIN". TMP,
  // TEMP and COMSPEC keep their host value when it cannot be translated; other variables pass
  // unchanged.
  std::string DosValue(std::string_view name, const std::string& value) {
    if (name == "PATH") {
      std::string out;
      std::size_t i = 0;
      while (i <= value.size()) {
        std::size_t j = value.find(':', i);
        if (j == std::string::npos) j = value.size();
        std::string element = value.substr(i, j - i);
        std::string dos = element.empty() ? std::string() : DosPath(element);
        if (!dos.empty()) {
          if (!out.empty()) out += ';';
          out += dos;
        }
        i = j + 1;
      }
      return out;
    }
    if ((name == "TMP" || name == "TEMP" || name == "COMSPEC") && !value.empty()) {
      std::string dos = DosPath(value);
      return dos.empty() ? value : dos;
    }
    return value;
  }

  // Turns the text of a path into a drive and components without touching the disk. "D:X" is taken
  // from the current directory of D and "D:\X" from its root; both kinds of slash separate.
  uint16_t Parse(std::string_view path, int& drive, std::vector<Component>& components) {
    drive = current_drive_;
    if (path.size() >= 2 && path[1] == ':') {
      char letter = path[0];
      letter = UpperAscii(letter);
      if (letter < 'A' || letter > 'Z') return kDosPathNotFound;
      drive = letter - 'A';
      path.remove_prefix(2);
    }
    if (!Mapped(drive)) {
      // Tells callers that no drive is meant, which Rename and FreeSpace test apart from the
      // error.
      drive = -1;
      return kDosPathNotFound;
    }
    // A NUL would end the string early in the host calls, which would then act on a different,
    // shorter path.
    if (path.find('\0') != std::string_view::npos) return kDosPathNotFound;
    components.clear();
    if (path.empty() || (path[0] != '\\' && path[0] != '/')) {
      for (const std::string& part : cwd_[drive]) components.push_back({part, true});
    }
    std::size_t i = 0;
    while (i < path.size()) {
      std::size_t j = path.find_first_of("\\/", i);
      if (j == std::string_view::npos) j = path.size();
      std::string_view part = path.substr(i, j - i);
      if (part == "..") {
        if (components.empty()) return kDosPathNotFound;  // never above the drive's root
        components.pop_back();
      } else if (!part.empty() && part != ".") {
        // DOS ignores trailing dots and blanks of a name ("ZEMBRAL." is ZEMBRAL).
        std::size_t end = part.find_last_not_of(". ");
        // A part made only of dots and blanks, such as "...", has nothing to keep and is left as
        // written.
        if (end != std::string_view::npos) part = part.substr(0, end + 1);
        components.push_back({std::string(part), false});
      }
      i = j + 1;
    }
    return kDosOk;
  }

  // Walks down from the drive's root, replacing each typed name by the host name LookUp finds.
  // With C at /srv/c holding a directory "a", "C:\A\NEW" gives /srv/c/a/NEW and "file not found";
  // "C:\A\NEW\X" gives "path not found", because something follows the missing part.
  Resolved Resolve(std::string_view path) {
    Resolved r;
    std::vector<Component> components;
    r.error = Parse(path, r.drive, components);
    if (r.error != kDosOk) return r;
    r.host = JoinHost(roots_[r.drive]);
    bool missing = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
      Component& part = components[i];
      std::string host = part.name;
      // Below a missing component nothing can be looked up; the remaining names are appended as
      // typed, so that Explain can still show the whole path.
      if (missing) {
        r.error = kDosPathNotFound;
      } else if (!part.host) {
        Lookup found = LookUp(r.host, part.name, host);
        if (found != Lookup::Found) {
          missing = true;
          host = part.name;
          bool last = i + 1 == components.size();
          r.error = last && found == Lookup::Missing ? kDosFileNotFound : kDosPathNotFound;
        }
      }
      r.host = Child(r.host, host);
      r.components.push_back(std::move(host));
    }
    return r;
  }

  // One component in a host directory: the exact host name, then a host name differing
  // only in case, then a DOS alias; a .COM or .EXE name with no file of its own finds the
  // executable of the same base name without extension.
  Lookup LookUp(const std::string& dir, std::string_view name, std::string& host) {
    struct stat st;
    // lstat also finds a dangling link, so its name counts as taken. The exact name is tried first
    // and needs no directory view.
    if (lstat(Child(dir, name).c_str(), &st) == 0) {
      host = name;
      return Lookup::Found;
    }
    if (errno == ENOTDIR) return Lookup::NotDirectory;
    auto view = views_.Get(dir);
    if (view == nullptr) return Lookup::NotDirectory;
    std::string upper = UpperAscii(name);
    const DirectoryEntry* entry = view->FindCaseless(upper);
    if (entry == nullptr) entry = view->FindDos(upper);
    if (entry != nullptr) {
      host = entry->host;
      return Lookup::Found;
    }
    // So GZIP.EXE finds an executable file gzip. The length test keeps a bare ".EXE" from being
    // reduced to an empty name.
    if (upper.size() > 4 && (upper.ends_with(".COM") || upper.ends_with(".EXE"))) {
      std::string base(name.substr(0, name.size() - 4));
      if (lstat(Child(dir, base).c_str(), &st) != 0) {
        entry = view->FindCaseless(UpperAscii(base));
        if (entry == nullptr) return Lookup::Missing;
        base = entry->host;
      }
      // stat follows links here: the target must be a regular file with an execute bit, so a
      // directory or data file of that name does not pass for a program.
      if (stat(Child(dir, base).c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) {
        host = base;
        return Lookup::Found;
      }
    }
    return Lookup::Missing;
  }

  uint16_t ApplyAttributes(const std::string& path, const struct stat& st, uint8_t attributes) {
    mode_t mode = st.st_mode & 07777;
    // Read-only takes the write bit from everyone; clearing it gives the bit back to the owner
    // alone. 0664 becomes 0444 and then 0644, not 0664 again.
    mode_t wanted = attributes & kAttrReadOnly ? mode & ~mode_t(0222) : mode | S_IWUSR;
    if (wanted != mode && chmod(path.c_str(), wanted) != 0) return kDosAccessDenied;
    return StoreAttributes(path, attributes & kStoredAttributes);
  }

  // Shared by Create, which may empty an existing file, and CreateNew and CreateUnique, which
  // refuse one. Afterwards the file is open for reading and writing and denies others nothing.
  uint16_t CreateFile(std::string_view path, uint8_t attributes, bool exclusive, uint16_t& handle) {
    if (attributes & (kAttrVolume | kAttrDirectory)) return kDosAccessDenied;
    Resolved r = Resolve(path);
    if (r.error == kDosPathNotFound) return kDosPathNotFound;
    if (r.components.empty()) return kDosAccessDenied;
    struct stat st;
    if (r.error == kDosOk) {
      if (exclusive) return kDosFileExists;
      if (stat(r.host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) {
        return kDosAccessDenied;
      }
    }
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | (exclusive ? O_EXCL : 0);
    int fd = open(r.host.c_str(), flags, 0666);
    // An exclusive open can still meet a file created since Resolve looked; the caller hears the
    // same answer as for one found earlier.
    if (fd < 0) return errno == EEXIST ? kDosFileExists : FromErrno(errno);
    // Truncate only once the sharing records allow it: a file another node holds with deny
    // write keeps its contents.
    uint16_t result = Register(fd, ShareWish{true, true, false, false}, handle);
    // Register has already closed the descriptor when it fails. Once it succeeds the handle owns
    // it, so the error paths below go through Close.
    if (result != kDosOk) return result;
    if (!exclusive && ftruncate(fd, 0) != 0) {
      Close(handle);
      return kDosAccessDenied;
    }
    // A file created over an old one takes the new attributes, as DOS create does.
    // A create that cannot give them answers the error and keeps neither the handle nor a
    // file it made itself.
    bool existed = r.error == kDosOk;
    // Attributes of 0 still have to be applied to an old file, to clear the bits it had; a new
    // file has none to clear.
    if (attributes != 0 || existed) {
      result = fstat(fd, &st) == 0 ? ApplyAttributes(r.host, st, attributes) : FromErrno(errno);
      if (result != kDosOk) {
        (void)Close(handle);  // the handle is new and unwritten: its close loses nothing
        if (!existed) unlink(r.host.c_str());
        return result;
      }
    }
    return kDosOk;
  }

  // Records the sharing of a new open and gives it a handle; closes fd on failure.
  uint16_t Register(int fd, const ShareWish& wish, uint16_t& handle) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return kDosAccessDenied;
    }
    HostHandle h;
    h.fd = fd;
    h.can_read = wish.read;
    h.can_write = wish.write;
    // The record goes by device and inode, not by name, so opening one file through a link or
    // another spelling meets the same sharing rules.
    if (!shares_.Acquire(st.st_dev, st.st_ino, wish, h.share)) {
      close(fd);
      // The caller gets plain "access denied"; this flag lets Noted keep "sharing violation" as
      // the more exact reason.
      sharing_refused_ = true;
      return kDosAccessDenied;
    }
    std::size_t slot = 0;
    while (slot < handles_.size() && handles_[slot]) ++slot;
    // The scan stops at the lowest free slot, so this point is reached only with all 250 in use.
    // When 5, 6 and 7 are open and 6 is closed, the next open gets 6.
    if (slot == kMaxHandles) {
      close(fd);
      shares_.Release(h.share);
      return kDosTooManyOpenFiles;
    }
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = std::move(h);
    handle = static_cast<uint16_t>(kFirstHandle + slot);
    return kDosOk;
  }

  // Keeps why an open or create failed for ExtendedError.
  uint16_t Noted(uint16_t result) {
    extended_error_ = sharing_refused_ ? kDosSharingViolation : result;
    // Cleared after each open or create, so one refusal does not colour the next result.
    sharing_refused_ = false;
    return result;
  }

  // Gives null for the standard handles 0 to 4, for numbers past the table and for closed slots.
  // The pointer must not be kept across an open, which may move the table, or past the close of
  // its handle.
  HostHandle* Find(uint16_t handle) {
    if (handle < kFirstHandle || std::size_t(handle - kFirstHandle) >= handles_.size())
      return nullptr;
    auto& slot = handles_[handle - kFirstHandle];
    return slot ? &*slot : nullptr;
  }

  // Writes at the descriptor's position (which moves on), with the pwritev2 flags given.
  static uint16_t WriteAll(int fd, const void* data, uint32_t count, uint32_t& done,
                           int flags = 0) {
    // iovec has no const form; the bytes are only read.
    auto* bytes = static_cast<char*>(const_cast<void*>(data));
    while (done < count) {
      iovec piece{bytes + done, count - done};
      // The offset -1 makes pwritev2 use and advance the descriptor's own position, as write does.
      ssize_t n = flags == 0 ? write(fd, piece.iov_base, piece.iov_len)
                             : pwritev2(fd, &piece, 1, -1, flags);
      if (n < 0 && errno == EINTR) continue;
      // The result is then kDosOk with done below count, so callers must compare the two to notice
      // a full disk.
      if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;  // DOS: a short count, disk full
      if (n < 0) return DosErrorOf(errno, HostCall::Write);
      done += static_cast<uint32_t>(n);
    }
    return kDosOk;
  }

  // Must stay declared before shares_: members are initialised in this order, and shares_ is built
  // from the share directory kept here.
  HostFilesSettings settings_;
  std::array<std::vector<std::string>, 26> roots_;
  // For each drive, the host names of its current directory below the root; empty means the root
  // itself.
  std::array<std::vector<std::string>, 26> cwd_;
  int current_drive_ = 2;
  DirectoryViews views_;
  ShareLocks shares_;
  // The index is the handle number less 5. Closed slots are emptied, not erased, so the other
  // handles keep their numbers.
  std::vector<std::optional<HostHandle>> handles_;
  uint16_t extended_error_ = kDosOk;
  bool sharing_refused_ = false;
};

}  // namespace

// The call matters only for EIO, which DOS reports differently for reading and writing. Everything
// not listed becomes "access denied", including a directory that is not empty, as DOS answers for
// it.
uint16_t DosErrorOf(int error, HostCall call) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EXDEV:
      return kDosNotSameDevice;
    case EROFS:
      return kDosWriteProtected;
    case EIO:
      return call == HostCall::Read    ? kDosReadFault
             : call == HostCall::Write ? kDosWriteFault
                                       : kDosGeneralFailure;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDosDriveNotReady;
    default:
      return kDosAccessDenied;
  }
}

HostFilesSettings HostFilesSettingsFromProcess() {
  HostFilesSettings settings;
  char cwd[4096];
  settings.working_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
  for (int d = 0; d < 26; ++d) {
    std::string variable = std::string("TORBAN_DRIVE_") + static_cast<char>('A' + d);
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') {
      std::string root = value;
      if (root[0] != '/') root = Child(settings.working_directory, root);
      // Removes "." and ".." parts and doubled or closing slashes, so the settings hold a plain
      // absolute path. An unset or empty variable leaves its drive unmapped.
      settings.drives[d] = JoinHost(SplitHost(root));
    }
  }
  // Without a setting for C, the whole host file system becomes drive C, so at least one drive is
  // mapped.
  if (settings.drives[2].empty()) settings.drives[2].assign(1, '/');
  const char* share = std::getenv("TORBAN_SHARE_DIR");
  settings.share_directory = share != nullptr && *share != '\0' ? share : "/tmp/torban-share";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    settings.environment.emplace_back(*entry);
  }
  return settings;
}

std::unique_ptr<Files> MakeHostFiles(HostFilesSettings settings) {
  return std::make_unique<HostFiles>(std::move(settings));
}

}  // namespace platform::host

namespace platform {

std::unique_ptr<Files> StandaloneFiles() {
  return host::MakeHostFiles(host::HostFilesSettingsFromProcess());
}

}  // namespace platform
