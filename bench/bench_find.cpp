// SPDX-License-Identifier: GPL-3.0-or-later
// Listing a picture directory of 12,000 host files through find first/next, against the
// plain readdir + stat of the same directory. A fresh file-service instance lists with no
// cached view (names read, sorted, aliased); a reused one revalidates its cached view.
// A search reads an entry's details only when they are asked for; the last line shows the
// cost of a listing that asks for every entry's attribute and size (a stat and an extended
// attribute per file, where readdir + stat needs the stat alone).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/host_files.h"

namespace {

constexpr int kFiles = 12000;
constexpr int kRounds = 25;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <typename F>
double Time(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return Seconds(std::chrono::steady_clock::now() - start);
}

std::size_t PlainListing(const std::string& dir) {
  std::size_t count = 0;
  uint64_t bytes = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) {
      bytes += st.st_size;
      ++count;
    }
  }
  closedir(d);
  return bytes == UINT64_MAX ? 0 : count;  // keeps the stat results alive
}

std::size_t FindListing(platform::Files& files, bool details = false) {
  std::size_t count = 0;
  uint64_t bytes = 0;
  platform::FindData found;
  for (uint16_t r = files.FindFirst("C:\\*.*", 0x3F, found); r == platform::kDosOk;
       r = files.FindNext(found)) {
    if (details) bytes += found.Size() + found.Attribute();
    ++count;
  }
  return bytes == UINT64_MAX ? 0 : count;
}

}  // namespace

int main() {
  std::string base =
      std::filesystem::temp_directory_path() / ("torban-bench-find-" + std::to_string(getpid()));
  std::string dir = base + "/pics";
  std::filesystem::create_directories(dir);
  for (int i = 0; i < kFiles; ++i) {
    // Half valid 8.3 names, half long mixed-case names that need aliases.
    std::string name = i % 2 == 0 ? std::string("P") : std::string("Holiday Picture ");
    name += std::to_string(1000000 + i);
    name += i % 2 == 0 ? ".GIF" : ".gif";
    std::ofstream(dir + "/" + name) << "GIF89a";
  }
  platform::host::HostFilesSettings settings;
  settings.drives[2] = dir;
  settings.working_directory = dir;
  // Let the directory's timestamp age past the window in which a cached view is not trusted.
  usleep(200000);

  std::size_t plain_count = PlainListing(dir);
  std::size_t find_count = 0;
  auto reused = platform::host::MakeHostFiles(settings);
  FindListing(*reused);
  // The three are measured in turns, so a busy machine weighs on each alike; the best of
  // each counts.
  double plain = 1e9, cold = 1e9, warm = 1e9, detailed = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    plain = std::min(plain, Time([&] { PlainListing(dir); }));
    cold = std::min(cold, Time([&] {
                      auto files = platform::host::MakeHostFiles(settings);
                      find_count = FindListing(*files);
                    }));
    warm = std::min(warm, Time([&] { FindListing(*reused); }));
    detailed = std::min(detailed, Time([&] {
                          auto files = platform::host::MakeHostFiles(settings);
                          FindListing(*files, true);
                        }));
  }

  std::printf("entries: readdir+stat %zu, find first/next %zu\n", plain_count, find_count);
  std::printf("readdir + stat:            %8.3f ms\n", plain * 1e3);
  std::printf("find first/next, no cache: %8.3f ms  ratio %.2f\n", cold * 1e3, cold / plain);
  std::printf("find first/next, cached:   %8.3f ms  ratio %.2f\n", warm * 1e3, warm / plain);
  std::printf("no cache, every entry's attribute and size read: %8.3f ms  ratio %.2f\n",
              detailed * 1e3, detailed / plain);
  std::filesystem::remove_all(base);
  return 0;
}
