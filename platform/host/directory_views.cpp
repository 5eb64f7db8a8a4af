// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/directory_views.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "platform/host/dos_names.h"

namespace platform::host {
namespace {

// Directories cached at once; a door touches a handful (its own, the work directory, the
// picture areas and the parents on their paths).
constexpr std::size_t kMaxCachedViews = 256;

// A change within this much of the reading may share the directory's timestamp with a later
// change (file system clocks tick coarsely), so such a view is rebuilt at its next use.
constexpr int64_t kRacyNanoseconds = 100'000'000;

int64_t Nanoseconds(const timespec& t) {
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// `st` must be taken before the directory is read: a change made during the reading then leaves
// the view with the older times, and the next Get sees the difference. Returns null when the
// directory cannot be opened.
std::shared_ptr<const DirectoryView> Build(const std::string& host_dir, const struct stat& st,
                                           const DirectoryView* previous) {
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  DIR* dir = opendir(host_dir.c_str());
  if (dir == nullptr) return nullptr;
  auto view = std::make_shared<DirectoryView>();
  std::vector<std::pair<std::string, unsigned char>> names;
  while (dirent* d = readdir(dir)) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(std::string(name), d->d_type);
  }
  closedir(dir);
  // FindHost searches by halves and needs this order. It also makes the alias numbers independent
  // of the order readdir happens to give.
  std::sort(names.begin(), names.end());
  std::vector<std::string> host_names;
  host_names.reserve(names.size());
  for (auto& [name, type] : names) host_names.push_back(std::move(name));
  std::vector<std::string> kept;
  // Files still present keep the DOS name they had, so an alias the door has already seen does not
  // move to another file when one is added. The device and inode check stops names carrying over
  // when the path now leads to a different directory.
  if (previous != nullptr && previous->device == st.st_dev && previous->inode == st.st_ino) {
    kept.resize(host_names.size());
    for (std::size_t i = 0; i < host_names.size(); ++i) {
      if (const DirectoryEntry* known = previous->FindHost(host_names[i])) kept[i] = known->dos;
    }
  }
  std::vector<std::string> dos_names = DosNamesOf(host_names, kept);
  view->entries.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    DirectoryEntry& entry = view->entries[i];
    entry.host = std::move(host_names[i]);
    entry.dos = std::move(dos_names[i]);
    entry.fcb = FcbForm(entry.dos);
    entry.type = names[i].second;
  }
  view->device = st.st_dev;
  view->inode = st.st_ino;
  view->mtime = st.st_mtim;
  view->ctime = st.st_ctim;
  int64_t newest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  // With the last change 50 ms before the reading the view is racy, with 150 ms it is not. Until
  // the margin has passed, each Get builds the view again.
  view->racy = newest + kRacyNanoseconds > Nanoseconds(started);
  return view;
}

}  // namespace

void DirectoryView::Index() const {
  if (indexed_) return;
  indexed_ = true;
  by_upper_.reserve(entries.size());
  by_dos_.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& entry = entries[i];
    uint32_t index = static_cast<uint32_t>(i);
    std::string upper = UpperAscii(entry.host);
    auto [it, inserted] = by_upper_.emplace(upper, index);
    // Suppose Readme.txt kept README.TXT and a new file README.TXT became README~1.TXT. The new
    // file sorts first and takes the key, then Readme.txt replaces it because its DOS name equals
    // the key.
    if (!inserted && upper == entry.dos) it->second = index;
    by_dos_.emplace(entry.dos, index);
  }
}

// The pointer leads into `entries`, so the caller must hold the view for as long as it uses the
// result.
const DirectoryEntry* DirectoryView::FindCaseless(const std::string& upper_name) const {
  Index();
  auto it = by_upper_.find(upper_name);
  return it == by_upper_.end() ? nullptr : &entries[it->second];
}

const DirectoryEntry* DirectoryView::FindDos(const std::string& upper_name) const {
  Index();
  auto it = by_dos_.find(upper_name);
  return it == by_dos_.end() ? nullptr : &entries[it->second];
}

// Case counts here. It works on the sorted entries alone, so Build can ask the previous view
// without making it build its indexes.
const DirectoryEntry* DirectoryView::FindHost(std::string_view host_name) const {
  auto it =
      std::lower_bound(entries.begin(), entries.end(), host_name,
                       [](const DirectoryEntry& e, std::string_view n) { return e.host < n; });
  return it != entries.end() && it->host == host_name ? &*it : nullptr;
}

std::shared_ptr<const DirectoryView> DirectoryViews::Get(const std::string& host_dir) {
  struct stat st;
  // A path that is gone or no longer a directory also loses its cached view, and with it the
  // aliases to carry over.
  if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    cache_.erase(host_dir);
    return nullptr;
  }
  auto it = cache_.find(host_dir);
  if (it != cache_.end()) {
    const DirectoryView& view = *it->second;
    // The change time is compared as well because a program can set the modification time back,
    // which still moves the change time.
    if (!view.racy && view.device == st.st_dev && view.inode == st.st_ino &&
        Same(view.mtime, st.st_mtim) && Same(view.ctime, st.st_ctim)) {
      return it->second;
    }
  }
  // The outdated view is passed along as the source of the names to keep.
  auto view = Build(host_dir, st, it == cache_.end() ? nullptr : it->second.get());
  if (view == nullptr) return nullptr;
  // A new directory arriving at a full cache empties it, while replacing a known one does not.
  // Views already handed out live on through their shared pointers, but a directory read again
  // afterwards has its aliases numbered afresh.
  if (cache_.size() >= kMaxCachedViews && it == cache_.end()) cache_.clear();
  cache_[host_dir] = view;
  return view;
}

}  // namespace platform::host
