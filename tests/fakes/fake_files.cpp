// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fakes/fake_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ascii.h"

using namespace platform;

// Keeps a DOS drive C: in memory as a tree of nodes, so file code can run without a disk and
// failures can be staged. Locate turns a path into upper-case names, the parent and the node, and
// its error tells a missing last name from a missing directory. OpenNode does the work of all the
// opening and creating calls and puts a Handle in the table, which Find looks up for reads, writes
// and seeks. Tree and handles share ownership of a node, so an open file outlives its directory
// entry. Operations that support staged errors ask Injected before they change the tree.
struct FakeFiles::Node {
  bool directory = false;
  bool device = false;
  uint8_t attributes = 0;  // without kAttrDirectory
  std::string data;
  std::map<std::string, std::shared_ptr<Node>> children;  // upper-case name -> node
};

// One open of a file. Each handle has its own position and rights, while the bytes belong to the
// shared node, so a write through one handle is seen by the others.
struct FakeFiles::Handle {
  std::shared_ptr<Node> node;
  std::string full;  // the DOS path it was opened as
  uint32_t position = 0;
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
};

namespace {

// DOS keeps handles 0 to 4 for the standard devices, so slot 0 of the table is handle 5.
constexpr uint16_t kFirstHandle = 5;

// A name in the 11-character form of a directory entry ("FILE    TXT"); a pattern's "*"
// becomes "?" to the end of its field.
std::string EntryForm(std::string_view name) {
  std::string out(11, ' ');
  // The dot entries are kept whole in the base field; split at the first dot, "." would become
  // eleven blanks.
  std::size_t dot = name == "." || name == ".." ? std::string_view::npos : name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        std::fill(out.begin() + at + i, out.begin() + at + width, '?');
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

bool Matches(std::string_view pattern, std::string_view name) {
  std::string p = EntryForm(pattern);
  std::string n = EntryForm(name);
  for (std::size_t i = 0; i < 11; ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

// The matches as they stood at FindFirst. Later changes to the tree do not alter a search in
// progress.
struct MemorySearch : FindSearch {
  std::vector<std::pair<std::string, FindDetails>> entries;
  std::size_t next = 0;
  FindDetails Describe(uint32_t entry) override { return entries.at(entry).second; }
};

// Hands out the next match and stores the search in the caller's record, where FindNext picks it
// up. At the end of the list the record is left untouched.
uint16_t Take(std::shared_ptr<MemorySearch> search, FindData& found) {
  if (search->next >= search->entries.size()) return kDosNoMoreFiles;
  const auto& [name, details] = search->entries[search->next++];
  found.name = name;
  found.is_link = false;
  found.SetDetails(details);
  found.search = std::move(search);
  return kDosOk;
}

}  // namespace

// The root is the one node without a name: an empty list of names stands for it throughout.
FakeFiles::FakeFiles() : root_(std::make_shared<Node>()) {
  root_->directory = true;
}

FakeFiles::~FakeFiles() = default;

// Resolves the path in two passes: first the names alone, then the walk down the tree. With
// directory A present and B.TXT absent, "C:\A\B.TXT" gives the names A and B.TXT, A as parent and
// kDosFileNotFound, which is what the creating calls need to add the entry.
FakeFiles::Place FakeFiles::Locate(std::string_view path) const {
  Place place;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    // Clearing bit 5 makes "c:" and "C:" the same drive.
    if ((rest[0] & ~0x20) != 'C') {
      place.error = kDosPathNotFound;
      return place;
    }
    rest.remove_prefix(2);
  }
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    rest.remove_prefix(1);
  } else {
    // A path without a leading separator starts at the current directory, and so does a
    // drive-relative one such as "C:FILE".
    place.names = cwd_;
  }
  while (!rest.empty()) {
    std::size_t cut = rest.find_first_of("\\/");
    std::string part = platform::UpperAscii(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Empty parts come from doubled or trailing separators.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Removed by name before the walk, so "X\..\A.TXT" resolves even when X does not exist. At
      // the root ".." stays there.
      if (!place.names.empty()) place.names.pop_back();
      continue;
    }
    place.names.push_back(part);
  }
  std::shared_ptr<Node> at = root_;
  for (std::size_t i = 0; i < place.names.size(); ++i) {
    // A file with more names after it cannot be walked through.
    if (!at->directory) {
      place.error = kDosPathNotFound;
      return place;
    }
    place.parent = at.get();
    auto child = at->children.find(place.names[i]);
    if (child == at->children.end()) {
      // Only a missing last name is "file not found"; a gap higher up is "path not found".
      place.error = i + 1 == place.names.size() ? kDosFileNotFound : kDosPathNotFound;
      return place;
    }
    at = child->second;
  }
  place.node = at;
  return place;
}

// The one spelling of a path used to compare faults and held directories: "C:\" for the root,
// otherwise no trailing backslash.
std::string FakeFiles::FullName(const std::vector<std::string>& names) {
  std::string out = "C:";
  for (const std::string& name : names) out += "\\" + name;
  return names.empty() ? out + "\\" : out;
}

// The device mark makes Copy refuse the file as its source.
void FakeFiles::PutDevice(std::string_view path) {
  Put(path, "");
  Locate("\\" + std::string(path)).node->device = true;
}

// Creates missing directories on the way and replaces the contents, keeping an existing file's
// attributes. The path counts from the root and carries no drive: the backslash put in front would
// turn "C:" into a directory name.
void FakeFiles::Put(std::string_view path, std::string_view contents) {
  Place place = Locate("\\" + std::string(path));
  std::shared_ptr<Node> at = root_;
  for (std::size_t i = 0; i < place.names.size(); ++i) {
    std::shared_ptr<Node>& child = at->children[place.names[i]];
    if (!child) {
      child = std::make_shared<Node>();
      child->directory = i + 1 < place.names.size();
    }
    at = child;
  }
  at->data.assign(contents);
}

// Empty for an absent file and a directory as well as for an empty file; Exists tells these apart.
std::string FakeFiles::Contents(std::string_view path) const {
  Place place = Locate("\\" + std::string(path));
  return place.node && !place.node->directory ? place.node->data : std::string();
}

bool FakeFiles::Exists(std::string_view path) const {
  return Locate("\\" + std::string(path)).node != nullptr;
}

// Closed handles leave null slots behind, so the table's size is not the number open.
std::size_t FakeFiles::OpenHandles() const {
  return std::count_if(handles_.begin(), handles_.end(),
                       [](const auto& h) { return h != nullptr; });
}

// Lets `after` matching calls through, then fails `times` of them; a negative `times` never runs
// out. With times 2 and after 1, the first call succeeds, the second and third fail and the fourth
// succeeds. An empty path matches any file; a relative one is fixed against the current directory
// now.
void FakeFiles::Fail(Op op, uint16_t error, std::string_view path, int times, int after) {
  faults_.push_back(
      {op, error, path.empty() ? std::string() : FullName(Locate(path).names), times, after});
}

// Asking uses up a fault's counts, so an operation must ask once per call. A fault still counting
// down does not stop a later one in the list from firing.
uint16_t FakeFiles::Injected(Op op, const std::string& full) {
  for (Fault& fault : faults_) {
    if (fault.op != op || fault.times == 0 || (!fault.path.empty() && fault.path != full)) continue;
    if (fault.after > 0) {
      --fault.after;
      continue;
    }
    if (fault.times > 0) --fault.times;
    return fault.error;
  }
  return kDosOk;
}

// Null for a number out of range and for a closed slot. The pointer is good until that handle is
// closed.
FakeFiles::Handle* FakeFiles::Find(uint16_t handle) {
  if (handle < kFirstHandle || handle - kFirstHandle >= int(handles_.size())) return nullptr;
  return handles_[handle - kFirstHandle].get();
}

// `mode` is the access and sharing byte when opening, but the attribute byte when creating. All
// refusals come before the first change to the tree or the handle table, so a failed call leaves
// both as they were.
uint16_t FakeFiles::OpenNode(char kind, std::string_view path, uint8_t mode, bool create,
                             bool exclusive, uint16_t& handle) {
  Place place = Locate(path);
  const std::string full = FullName(place.names);
  // Each exit passes through here, so failed attempts are recorded too. The extended error can be
  // more exact than the code returned: a sharing conflict returns access denied and keeps the
  // violation here.
  auto result = [&](uint16_t code, uint16_t extended) {
    extended_error_ = extended;
    opens.push_back({kind, std::string(path), mode, code});
    return code;
  };
  if (uint16_t error = Injected(Op::Open, full); error != kDosOk) {
    // A staged sharing violation is reported in the same two parts as a real conflict below.
    if (error == kDosSharingViolation) return result(kDosAccessDenied, kDosSharingViolation);
    return result(error, error);
  }
  // When creating, a missing last name goes on: its parent is known and the entry is added further
  // down.
  if (place.error == kDosPathNotFound || (place.error == kDosFileNotFound && !create)) {
    return result(place.error, place.error);
  }
  if (place.names.empty() || (place.node && place.node->directory)) {
    return result(kDosAccessDenied, kDosAccessDenied);
  }
  auto new_handle = std::make_unique<Handle>();
  if (create) {
    if (place.node && exclusive) return result(kDosFileExists, kDosFileExists);
    if (place.node && (place.node->attributes & kAttrReadOnly)) {
      return result(kDosAccessDenied, kDosAccessDenied);
    }
    // A created file is open both ways and denies nothing to others, though another handle's
    // denial can still refuse it.
    new_handle->read = new_handle->write = true;
  } else {
    // Bits 0-2 are the access and bits 4-6 the sharing mode: 42h gives access 2 and sharing 4. Bit
    // 7 is ignored.
    const uint8_t access = mode & 0x07;
    const uint8_t sharing = (mode >> 4) & 0x07;
    if (access > kAccessReadWrite || sharing > 4)
      return result(kDosInvalidAccess, kDosInvalidAccess);
    new_handle->read = access != kAccessWrite;
    new_handle->write = access != kAccessRead;
    // Sharing 1 denies others both reading and writing, 2 writing, 3 reading; 0 and 4 deny
    // nothing.
    new_handle->deny_read = sharing == 1 || sharing == 3;
    new_handle->deny_write = sharing == 1 || sharing == 2;
    if (new_handle->write && (place.node->attributes & kAttrReadOnly)) {
      return result(kDosAccessDenied, kDosAccessDenied);
    }
  }
  // The check runs both ways: what this open wants against what the others deny, and what it
  // denies against what they already have. Opening with 20h (read, deny write) fails while another
  // handle can write.
  if (place.node) {
    for (const auto& other : handles_) {
      if (!other || other->node != place.node) continue;
      if ((new_handle->read && other->deny_read) || (new_handle->write && other->deny_write) ||
          (new_handle->deny_read && other->read) || (new_handle->deny_write && other->write)) {
        return result(kDosAccessDenied, kDosSharingViolation);
      }
    }
  }
  if (!place.node) {
    place.node = std::make_shared<Node>();
    place.parent->children[place.names.back()] = place.node;
  }
  if (create) {
    // Other handles on the file keep their positions, which may now lie past the end; Read then
    // returns no bytes.
    place.node->data.clear();
    // Being a directory is kept in the node's own flag, so its bit never enters the stored
    // attributes.
    place.node->attributes = mode & ~kAttrDirectory;
  }
  new_handle->node = place.node;
  new_handle->full = full;
  // The lowest free slot is used first, so a closed handle's number comes back at the next open.
  std::size_t slot = 0;
  while (slot < handles_.size() && handles_[slot]) ++slot;
  if (slot == handles_.size()) handles_.emplace_back();
  handles_[slot] = std::move(new_handle);
  handle = static_cast<uint16_t>(kFirstHandle + slot);
  return result(kDosOk, kDosOk);
}

uint16_t FakeFiles::Open(std::string_view path, uint8_t mode, uint16_t& handle) {
  return OpenNode('O', path, mode, false, false, handle);
}

uint16_t FakeFiles::Create(std::string_view path, uint8_t attributes, uint16_t& handle) {
  return OpenNode('C', path, attributes, true, false, handle);
}

uint16_t FakeFiles::CreateNew(std::string_view path, uint8_t attributes, uint16_t& handle) {
  return OpenNode('N', path, attributes, true, true, handle);
}

// Tries eight-digit hexadecimal names from a running counter until one is free; any error other
// than an existing file ends the search. The name is appended directly, so a directory must come
// with its trailing separator.
platform::DosResult<FakeFiles::UniqueFile> FakeFiles::CreateUnique(std::string_view directory,
                                                                   uint8_t attributes) {
  for (;;) {
    char base[9];
    std::snprintf(base, sizeof base, "%08X", unsigned(++unique_names_));
    UniqueFile file;
    file.path = std::string(directory) + base;
    const uint16_t error = OpenNode('U', file.path, attributes, true, true, file.handle);
    if (error == kDosOk) return file;
    if (error != platform::kDosFileExists) return platform::DosResult<UniqueFile>::Failure(error);
  }
}

uint16_t FakeFiles::Close(uint16_t handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return kDosInvalidHandle;
  uint16_t error = Injected(Op::Close, h->full);
  // The handle is freed even when a staged error is returned, so a failed close must not be
  // repeated.
  handles_[handle - kFirstHandle].reset();
  return error;
}

uint16_t FakeFiles::Read(uint16_t handle, void* data, uint32_t count, uint32_t& done) {
  done = 0;
  Handle* h = Find(handle);
  if (h == nullptr) return kDosInvalidHandle;
  if (!h->read) return kDosAccessDenied;
  if (uint16_t error = Injected(Op::Read, h->full); error != kDosOk) return error;
  const std::string& bytes = h->node->data;
  // At or past the end the read succeeds with `done` at 0.
  if (h->position < bytes.size()) {
    done = std::min<uint32_t>(count, uint32_t(bytes.size() - h->position));
    std::memcpy(data, bytes.data() + h->position, done);
    h->position += done;
  }
  return kDosOk;
}

// Write and Append differ only in where the position starts. A full disk is no error: the call
// succeeds with `done` below `count`, and callers must compare the two.
uint16_t FakeFiles::Transfer(uint16_t handle, const void* data, uint32_t count, uint32_t& done,
                             bool append) {
  done = 0;
  Handle* h = Find(handle);
  if (h == nullptr) return kDosInvalidHandle;
  if (!h->write) return kDosAccessDenied;
  if (uint16_t error = Injected(Op::Write, h->full); error != kDosOk) return error;
  std::string& bytes = h->node->data;
  if (append) h->position = uint32_t(bytes.size());
  // As in DOS, writing zero bytes sets the file's length to the position, cutting or extending it.
  // After an append's move to the end this changes nothing.
  if (count == 0) {
    bytes.resize(h->position);
    return kDosOk;
  }
  done = count;
  // A negative `free_bytes` means no limit. With 10 left, a write of 16 stores 10 and leaves 0.
  // Overwriting existing bytes uses up space too.
  if (free_bytes >= 0 && done > free_bytes) done = uint32_t(free_bytes);
  if (free_bytes >= 0) free_bytes -= done;
  // A position past the end leaves a gap of zero bytes: 2 bytes written at 10 in a 4-byte file
  // make it 12 long, with 4 to 9 zero.
  if (bytes.size() < h->position + done) bytes.resize(h->position + done);
  std::memcpy(bytes.data() + h->position, data, done);
  h->position += done;
  return kDosOk;
}

uint16_t FakeFiles::Write(uint16_t handle, const void* data, uint32_t count, uint32_t& done) {
  return Transfer(handle, data, count, done, false);
}

uint16_t FakeFiles::Append(uint16_t handle, const void* data, uint32_t count, uint32_t& done) {
  return Transfer(handle, data, count, done, true);
}

uint16_t FakeFiles::Seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) {
  Handle* h = Find(handle);
  if (h == nullptr) return kDosInvalidHandle;
  // Computed in 64 bits so that a negative result shows instead of wrapping. In a 100-byte file,
  // -10 from the end gives 90 and -101 is refused. An unknown origin becomes -1 and is refused as
  // well.
  int64_t base = origin == kSeekFromStart     ? 0
                 : origin == kSeekFromCurrent ? h->position
                 : origin == kSeekFromEnd     ? int64_t(h->node->data.size())
                                              : -1;
  if (base < 0 || base + offset < 0) return kDosInvalidFunction;
  // A position past the end is accepted; the file grows only when something is written there.
  h->position = uint32_t(base + offset);
  position = h->position;
  return kDosOk;
}

uint16_t FakeFiles::Size(uint16_t handle, uint32_t& size) {
  Handle* h = Find(handle);
  if (h == nullptr) return kDosInvalidHandle;
  size = uint32_t(h->node->data.size());
  return kDosOk;
}

// Works through Read and Write from both current positions, so access rights, staged faults and
// the space limit apply to each block. Copying 1300 bytes takes three writes (512, 512, 276). On
// an error `done` still counts the blocks finished before it.
uint16_t FakeFiles::Copy(uint16_t from, uint16_t to, uint32_t most, uint32_t& done) {
  done = 0;
  ++copies;
  Handle* in = Find(from);
  if (in == nullptr || Find(to) == nullptr) return kDosInvalidHandle;
  if (in->node->device) return kDosAccessDenied;
  char block[512];
  while (done < most) {
    uint32_t got = 0;
    if (uint16_t error = Read(from, block, std::min<uint32_t>(sizeof block, most - done), got);
        error != kDosOk)
      return error;
    if (got == 0) return kDosOk;
    uint32_t put = 0;
    if (uint16_t error = Write(to, block, got, put); error != kDosOk) return error;
    done += put;
    if (put < got) return kDosOk;  // the disk is full: what fit, as a write does
  }
  return kDosOk;
}

// Moves the node itself, so a directory takes its contents along and open handles stay valid.
// Those handles keep the old path, and faults for their reads and writes still match by it.
uint16_t FakeFiles::Rename(std::string_view old_path, std::string_view new_path) {
  Place from = Locate(old_path);
  if (uint16_t error = Injected(Op::Rename, FullName(from.names)); error != kDosOk) return error;
  if (from.error != kDosOk) return from.error;
  if (from.names.empty()) return kDosAccessDenied;
  Place to = Locate(new_path);
  if (to.error == kDosOk) return kDosAccessDenied;  // DOS never replaces by renaming
  if (to.error != kDosFileNotFound) return kDosPathNotFound;
  // A directory cannot move below itself.
  if (std::equal(from.names.begin(), from.names.end(), to.names.begin(),
                 to.names.begin() + std::min(to.names.size(), from.names.size())) &&
      to.names.size() > from.names.size()) {
    // Moving \A to \A\B would make the node own itself and cut it off from the root.
    return kDosAccessDenied;
  }
  to.parent->children[to.names.back()] = from.node;
  from.parent->children.erase(from.names.back());
  return kDosOk;
}

uint16_t FakeFiles::Delete(std::string_view path) {
  Place place = Locate(path);
  if (uint16_t error = Injected(Op::Delete, FullName(place.names)); error != kDosOk) return error;
  if (place.error != kDosOk) return place.error;
  if (place.names.empty() || place.node->directory) return kDosAccessDenied;
  if (place.node->attributes & kAttrReadOnly) return kDosAccessDenied;
  // Only the entry goes; handles still open on the file keep its node and bytes until they are
  // closed.
  place.parent->children.erase(place.names.back());
  return kDosOk;
}

uint16_t FakeFiles::GetAttributes(std::string_view path, uint8_t& attributes) {
  Place place = Locate(path);
  if (place.error != kDosOk) return place.error;
  attributes = place.node->directory ? uint8_t(place.node->attributes | kAttrDirectory)
                                     : place.node->attributes;
  return kDosOk;
}

uint16_t FakeFiles::SetAttributes(std::string_view path, uint8_t attributes) {
  Place place = Locate(path);
  if (place.error != kDosOk) return place.error;
  // The volume bit is always refused; the directory bit is accepted on a directory but not stored,
  // since it cannot turn a file into one.
  if ((attributes & kAttrVolume) || ((attributes & kAttrDirectory) && !place.node->directory)) {
    return kDosAccessDenied;
  }
  place.node->attributes = attributes & ~kAttrDirectory;
  return kDosOk;
}

uint16_t FakeFiles::MakeDirectory(std::string_view path) {
  Place place = Locate(path);
  if (uint16_t error = Injected(Op::MakeDirectory, FullName(place.names)); error != kDosOk) {
    return error;
  }
  // An existing file of that name refuses the call just as a directory does.
  if (place.error == kDosOk) return kDosAccessDenied;
  if (place.error != kDosFileNotFound) return kDosPathNotFound;
  auto node = std::make_shared<Node>();
  node->directory = true;
  place.parent->children[place.names.back()] = node;
  return kDosOk;
}

uint16_t FakeFiles::RemoveDirectory(std::string_view path) {
  Place place = Locate(path);
  if (place.error != kDosOk || !place.node->directory) return kDosPathNotFound;
  // Tested before the root and the contents, so the current directory gets its own error even when
  // it is the root or not empty.
  if (place.names == cwd_) return kDosCurrentDirectory;
  if (place.names.empty() || !place.node->children.empty()) return kDosAccessDenied;
  place.parent->children.erase(place.names.back());
  // Without this, a new directory of the same name would count as held.
  held.erase(FullName(place.names));
  return kDosOk;
}

// The mark is set only when this call made the directory; one that already existed gives an error
// and stays unmarked.
uint16_t FakeFiles::MakeHeldDirectory(std::string_view path) {
  const uint16_t error = MakeDirectory(path);
  if (error == kDosOk) held.insert(FullName(Locate(path).names));
  return error;
}

uint16_t FakeFiles::TakeDirectory(std::string_view path) {
  Place place = Locate(path);
  if (place.error != kDosOk || !place.node->directory) return kDosPathNotFound;
  const std::string full = FullName(place.names);
  // Names here must have FullName's form to match. Taking a directory already in `held` succeeds
  // again.
  if (held_elsewhere.count(full) != 0) return kDosAccessDenied;
  held.insert(full);
  return kDosOk;
}

uint16_t FakeFiles::FreeSpace(std::string_view path, uint64_t& bytes) {
  (void)path;
  // Without a limit the drive reports 2 to the 40th bytes, 1 TiB.
  bytes = free_bytes >= 0 ? uint64_t(free_bytes) : uint64_t(1) << 40;
  return kDosOk;
}

uint16_t FakeFiles::ChangeDirectory(std::string_view path) {
  Place place = Locate(path);
  if (place.error != kDosOk || !place.node->directory) return kDosPathNotFound;
  // Kept as names, not as a node: Locate walks them anew for each relative path.
  cwd_ = place.names;
  return kDosOk;
}

uint16_t FakeFiles::SelectDrive(uint8_t drive) {
  // Drives count from 0 = A: here, so C: is 2; in CurrentDirectory 0 is the current drive and C:
  // is 3.
  return drive == 2 ? kDosOk : kDosInvalidDrive;
}

uint16_t FakeFiles::CurrentDirectory(uint8_t drive, std::string& directory) {
  if (drive != 0 && drive != 3) return kDosInvalidDrive;
  directory.clear();
  // Gives "A\B" without drive or leading backslash, and an empty string at the root.
  for (const std::string& name : cwd_) directory += (directory.empty() ? "" : "\\") + name;
  return kDosOk;
}

uint16_t FakeFiles::FindFirst(std::string_view pattern, uint8_t attributes, FindData& found) {
  // The colon counts as a separator, so "C:*.TXT" splits into "C:", the current directory, and
  // "*.TXT".
  std::size_t cut = pattern.find_last_of("\\/:");
  std::string dir(cut == std::string_view::npos ? "" : pattern.substr(0, cut + 1));
  std::string name =
      platform::UpperAscii(cut == std::string_view::npos ? pattern : pattern.substr(cut + 1));
  Place place = Locate(dir.empty() ? "." : dir);
  if (uint16_t error = Injected(Op::Find, FullName(place.names)); error != kDosOk) return error;
  if (place.error != kDosOk || !place.node->directory) return kDosPathNotFound;
  auto search = std::make_shared<MemorySearch>();
  auto listed = [&](const std::string& entry, const Node& node) {
    FindDetails details;
    details.attribute =
        node.directory ? uint8_t(node.attributes | kAttrDirectory) : node.attributes;
    details.size = node.directory ? 0 : uint32_t(node.data.size());
    // A packed DOS date: month 1 in bits 5-8, day 1 in bits 0-4 and year 0 from 1980, so entries
    // are dated 1 January 1980.
    details.date = (1 << 5) | 1;
    // Hidden, system and directory entries appear only when their bit is asked for. Plain files
    // are listed in any case, so asking for directories returns files as well.
    if (details.attribute & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~attributes) return;
    if (Matches(name, entry)) search->entries.emplace_back(entry, details);
  };
  // The root has no dot entries. Elsewhere they pass the same filter and pattern as the rest, so
  // they show only when directories are asked for.
  if (!place.names.empty()) {
    listed(".", *place.node);
    listed("..", *place.node);
  }
  for (const auto& [entry, node] : place.node->children) listed(entry, *node);
  return search->entries.empty() ? kDosNoMoreFiles : Take(std::move(search), found);
}

uint16_t FakeFiles::FindNext(FindData& found) {
  // A record without a search, or with one of another kind, casts to null and reads as the end of
  // the list.
  auto search = std::dynamic_pointer_cast<MemorySearch>(found.search);
  return search ? Take(std::move(search), found) : kDosNoMoreFiles;
}

// Needs only the names, so a file that does not exist yet gets a path too: "C:\A\B.TXT" gives
// "/memory/c/A/B.TXT".
std::string FakeFiles::HostPath(std::string_view dos_path) {
  std::string out = "/memory/c";
  for (const std::string& name : Locate(dos_path).names) out += "/" + name;
  return out;
}

std::string FakeFiles::DosPath(std::string_view host_path) {
  constexpr std::string_view kRoot = "/memory/c";
  // A host path outside the memory drive has no DOS name and gives an empty string.
  if (!host_path.starts_with(kRoot)) return {};
  std::string out = "C:\\";
  std::string_view rest = host_path.substr(kRoot.size());
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  for (char c : rest) out += c == '/' ? '\\' : c;
  return platform::UpperAscii(out);
}

std::vector<std::string> FakeFiles::Environment() {
  std::vector<std::string> out;
  for (const auto& [name, value] : environment) out.push_back(name + "=" + value);
  return out;
}

// An unset variable and one set to nothing both give an empty string.
std::string FakeFiles::EnvironmentValue(std::string_view name) {
  auto value = environment.find(std::string(name));
  return value == environment.end() ? std::string() : value->second;
}
