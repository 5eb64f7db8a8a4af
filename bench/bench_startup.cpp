// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with a full catalogue: 30 directory areas holding 12,000 pictures in all.
//
// 1. The door from its start to the area prompt (the caller's first screen), against a
//    `find` of the same tree: the catalogue is one directory scan per area and a sort, so
//    the door should cost no more than twice what find costs.
// 2. Paging through every page of every area, counting the DOS file-service calls made
//    while doing it: the catalogue is in memory, so there must be none.
//
//   bench_startup [TORBAN]   (default: the torban beside this build's bench directory)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/pages.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/host/host_machine.h"
#include "platform/machine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAreas = 30;
constexpr int kPicturesPerArea = app::MaxFiles / kAreas;
constexpr int kRuns = 7;

void MakeTree(const fs::path& root) {
  for (int a = 1; a <= kAreas; ++a) {
    fs::path dir = root / ("area" + std::to_string(a));
    fs::create_directories(dir);
    for (int p = 0; p < kPicturesPerArea; ++p) {
      // Reverse order on disk, so the sort has work to do.
      char name[16];
      std::snprintf(name, sizeof name, "P%06d.GIF", kPicturesPerArea - p);
      std::ofstream(dir / name) << "GIF89a";
    }
  }
  std::ofstream config(root / "TORBAN.CFG");
  config << "bench\r\n\r\n\r\nDSZ\r\n$" << (root / "TORBAN.LOG").string() << "\r\n";
  for (int a = 1; a <= kAreas; ++a) {
    config << "@Area " << a << '|' << (root / ("area" + std::to_string(a))).string() << "\r\n";
  }
  std::ofstream(root / "DORINFO1.DEF")
      << "Bench BBS\r\nSam\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nBENCH\r\nCALLER\r\n"
         "Here\r\n1\r\n100\r\n60\r\n";
}

double Milliseconds(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a program with pipes on standard input and output. Seconds from its start to the
// moment its output holds `until` (then it is sent "Q" and CR), or to its end when until is
// empty.
double TimeProgram(const std::vector<std::string>& args, const fs::path& dir,
                   const std::string& until) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) std::exit(2);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(in[1]);
    close(out[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  std::string seen;
  char buffer[65536];
  double seconds = -1;
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (!until.empty() && seconds < 0 && seen.find(until) != std::string::npos) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      // Quit at the prompt, so the door removes its work directory as it ends: a killed door
      // would leave it, and the next run would wait for the clock to free the name.
      if (write(in[1], "Q\r", 2) != 2) kill(pid, SIGKILL);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (until.empty()) seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(out[0]);
  close(in[1]);
  if (seconds < 0) {
    std::fprintf(stderr, "%s ended before showing \"%s\"\n", args[0].c_str(), until.c_str());
    std::exit(2);
  }
  return seconds;
}

// Forwards to the host's file services and counts the calls.
class CountingFiles : public platform::Files {
 public:
  explicit CountingFiles(platform::Files& host) : host_(host) {}
  long calls = 0;

  uint16_t Open(std::string_view p, uint8_t m, uint16_t& h) override {
    return ++calls, host_.Open(p, m, h);
  }
  uint16_t Create(std::string_view p, uint8_t a, uint16_t& h) override {
    return ++calls, host_.Create(p, a, h);
  }
  uint16_t CreateNew(std::string_view p, uint8_t a, uint16_t& h) override {
    return ++calls, host_.CreateNew(p, a, h);
  }
  platform::DosResult<UniqueFile> CreateUnique(std::string_view d, uint8_t a) override {
    return ++calls, host_.CreateUnique(d, a);
  }
  uint16_t ExtendedError() override { return ++calls, host_.ExtendedError(); }
  uint16_t Close(uint16_t h) override { return ++calls, host_.Close(h); }
  uint16_t Read(uint16_t h, void* d, uint32_t c, uint32_t& n) override {
    return ++calls, host_.Read(h, d, c, n);
  }
  uint16_t Write(uint16_t h, const void* d, uint32_t c, uint32_t& n) override {
    return ++calls, host_.Write(h, d, c, n);
  }
  uint16_t Append(uint16_t h, const void* d, uint32_t c, uint32_t& n) override {
    return ++calls, host_.Append(h, d, c, n);
  }
  uint16_t Seek(uint16_t h, int32_t o, uint8_t w, uint32_t& p) override {
    return ++calls, host_.Seek(h, o, w, p);
  }
  uint16_t Size(uint16_t h, uint32_t& s) override { return ++calls, host_.Size(h, s); }
  uint16_t Copy(uint16_t f, uint16_t t, uint32_t m, uint32_t& d) override {
    return ++calls, host_.Copy(f, t, m, d);
  }
  uint16_t Rename(std::string_view a, std::string_view b) override {
    return ++calls, host_.Rename(a, b);
  }
  uint16_t Delete(std::string_view p) override { return ++calls, host_.Delete(p); }
  uint16_t GetAttributes(std::string_view p, uint8_t& a) override {
    return ++calls, host_.GetAttributes(p, a);
  }
  uint16_t SetAttributes(std::string_view p, uint8_t a) override {
    return ++calls, host_.SetAttributes(p, a);
  }
  uint16_t MakeDirectory(std::string_view p) override { return ++calls, host_.MakeDirectory(p); }
  uint16_t RemoveDirectory(std::string_view p) override {
    return ++calls, host_.RemoveDirectory(p);
  }
  uint16_t MakeHeldDirectory(std::string_view p) override {
    return ++calls, host_.MakeHeldDirectory(p);
  }
  uint16_t TakeDirectory(std::string_view p) override { return ++calls, host_.TakeDirectory(p); }
  uint16_t FreeSpace(std::string_view p, uint64_t& b) override {
    return ++calls, host_.FreeSpace(p, b);
  }
  uint16_t ChangeDirectory(std::string_view p) override {
    return ++calls, host_.ChangeDirectory(p);
  }
  uint8_t CurrentDrive() override { return ++calls, host_.CurrentDrive(); }
  uint16_t SelectDrive(uint8_t d) override { return ++calls, host_.SelectDrive(d); }
  uint16_t CurrentDirectory(uint8_t d, std::string& s) override {
    return ++calls, host_.CurrentDirectory(d, s);
  }
  uint16_t FindFirst(std::string_view p, uint8_t a, platform::FindData& f) override {
    return ++calls, host_.FindFirst(p, a, f);
  }
  uint16_t FindNext(platform::FindData& f) override { return ++calls, host_.FindNext(f); }
  std::string HostPath(std::string_view p) override { return ++calls, host_.HostPath(p); }
  std::string DosPath(std::string_view p) override { return ++calls, host_.DosPath(p); }
  std::vector<std::string> Environment() override { return ++calls, host_.Environment(); }
  std::string EnvironmentValue(std::string_view n) override {
    return ++calls, host_.EnvironmentValue(n);
  }

 private:
  platform::Files& host_;
};

// Builds the catalogue in this process, then shows every page of every area.
void CountPagingCalls(const fs::path& root, const char* self) {
  setenv("TORBAN_CONSOLE", "none", 1);
  std::string config = (root / "TORBAN.CFG").string();
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("DORINFO1.DEF"), config.data(),
                  nullptr};
  platform::host::InstallHostMachine(3, argv);
  door::DoorDefaults();
  door::DoorSession.BaudRate = 0;
  door::DoorSession.GraphicsMode = 2;
  platform::Machine& machine = platform::TheMachine();
  CountingFiles counting(*machine.files);
  machine.files = &counting;

  // The same directory searches alone, for the share of the DOS file services.
  auto searches_start = Clock::now();
  for (int a = 1; a <= kAreas; ++a) {
    platform::FindData found;
    std::string pattern = (root / ("area" + std::to_string(a))).string() + "/*.GIF";
    for (uint16_t e = counting.FindFirst(pattern, 0x3F, found); e == 0;
         e = counting.FindNext(found)) {
    }
  }
  double searches_ms = Milliseconds(searches_start);
  counting.calls = 0;

  auto catalogue_start = Clock::now();
  app::ReadConfiguration();
  double catalogue_ms = Milliseconds(catalogue_start);
  long catalogue_calls = counting.calls;
  counting.calls = 0;
  int pages = 0;
  for (uint8_t area = 1; area <= app::AreaCount; ++area) {
    for (int page = 1; page <= app::PageCount(area); ++page) {
      app::ShowPageHeader(1, area, app::ShowPage(area, static_cast<uint8_t>(page)));
      app::ShowPageHeader(2, area, static_cast<uint8_t>(page));
      ++pages;
    }
  }
  std::printf("catalogue: %u areas, %u pictures, %ld file-service calls to build it\n",
              app::AreaCount, app::FileCount, catalogue_calls);
  std::printf(
      "in this process: the 30 directory searches alone (first look at each "
      "directory) %.2f ms;\n  then the whole catalogue over them %.2f ms\n",
      searches_ms, catalogue_ms);
  std::printf("paging: %d pages shown, %ld file-service calls\n", pages, counting.calls);
  if (counting.calls != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::absolute(argv[0]);
  fs::path torban = argc > 1 ? fs::path(argv[1]) : self.parent_path().parent_path() / "torban";
  fs::path root = fs::temp_directory_path() / ("torban-bench-" + std::to_string(getpid()));
  MakeTree(root);

  // Warm the directory cache for both, then alternate the runs.
  TimeProgram({"find", root.string(), "-name", "*.GIF"}, root, "");
  std::vector<double> find_times, door_times;
  for (int i = 0; i < kRuns; ++i) {
    find_times.push_back(TimeProgram({"find", root.string(), "-name", "*.GIF"}, root, ""));
    door_times.push_back(TimeProgram(
        {torban.string(), "DORINFO1.DEF", (root / "TORBAN.CFG").string()}, root, "Area: "));
  }
  double find_s = Median(find_times), door_s = Median(door_times);
  std::printf("find of the tree:              %8.2f ms\n", find_s * 1000);
  std::printf("door start to the area prompt: %8.2f ms\n", door_s * 1000);
  std::printf("ratio door/find: %.2f (target at most 2.00)\n", door_s / find_s);
  std::fflush(stdout);

  CountPagingCalls(root, argv[0]);
  fs::remove_all(root);
  return door_s / find_s <= 2.0 ? 0 : 1;
}
