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

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::shared_ptr<const DirectoryView> Build(const std::string& host_dir, const struct stat& st) {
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
  std::sort(names.begin(), names.end());
  std::vector<std::string> host_names;
  host_names.reserve(names.size());
  for (auto& [name, type] : names) host_names.push_back(name);
  std::vector<std::string> dos_names = DosNamesOf(host_names);
  view->entries.reserve(names.size());
  view->by_upper.reserve(names.size());
  view->by_dos.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    DirectoryEntry entry;
    entry.host = std::move(host_names[i]);
    entry.dos = std::move(dos_names[i]);
    entry.fcb = FcbForm(entry.dos);
    entry.type = names[i].second;
    uint32_t index = static_cast<uint32_t>(i);
    std::string upper = UpperAscii(entry.host);
    auto [it, inserted] = view->by_upper.emplace(upper, index);
    if (!inserted && upper == entry.dos) it->second = index;
    view->by_dos.emplace(entry.dos, index);
    view->entries.push_back(std::move(entry));
  }
  view->device = st.st_dev;
  view->inode = st.st_ino;
  view->mtime = st.st_mtim;
  view->ctime = st.st_ctim;
  int64_t newest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  view->racy = newest + kRacyNanoseconds > Nanoseconds(started);
  return view;
}

}  // namespace

const DirectoryEntry* DirectoryView::FindCaseless(const std::string& upper_name) const {
  auto it = by_upper.find(upper_name);
  return it == by_upper.end() ? nullptr : &entries[it->second];
}

const DirectoryEntry* DirectoryView::FindDos(const std::string& upper_name) const {
  auto it = by_dos.find(upper_name);
  return it == by_dos.end() ? nullptr : &entries[it->second];
}

const DirectoryEntry* DirectoryView::FindHost(std::string_view host_name) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), host_name,
                             [](const DirectoryEntry& e, std::string_view n) { return e.host < n; });
  return it != entries.end() && it->host == host_name ? &*it : nullptr;
}

std::shared_ptr<const DirectoryView> DirectoryViews::Get(const std::string& host_dir) {
  struct stat st;
  if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    cache_.erase(host_dir);
    return nullptr;
  }
  auto it = cache_.find(host_dir);
  if (it != cache_.end()) {
    const DirectoryView& view = *it->second;
    if (!view.racy && view.device == st.st_dev && view.inode == st.st_ino &&
        Same(view.mtime, st.st_mtim) && Same(view.ctime, st.st_ctim)) {
      return it->second;
    }
  }
  auto view = Build(host_dir, st);
  if (view == nullptr) return nullptr;
  if (cache_.size() >= kMaxCachedViews && it == cache_.end()) cache_.clear();
  cache_[host_dir] = view;
  return view;
}

}  // namespace platform::host
