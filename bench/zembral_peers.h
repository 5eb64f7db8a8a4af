// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the arranger's benchmarks share: timing, giflib's first-frame decode (the yardstick
// for our own run) and running the peers' command-line tools.
#include <fcntl.h>
#include <gif_lib.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double BestMs(int runs, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// The peer: giflib reading each picture's first frame, row by row, as any viewer would.
inline void DecodeFirstFrames(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) continue;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code;
        GifByteType* block;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
        while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
        }
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        std::vector<GifPixelType> raster(static_cast<size_t>(gif->Image.Width) * gif->Image.Height);
        for (int y = 0; y < gif->Image.Height; ++y) {
          if (DGifGetLine(gif, &raster[static_cast<size_t>(y) * gif->Image.Width],
                          gif->Image.Width) == GIF_ERROR)
            break;
        }
        break;
      } else {
        break;
      }
    }
    DGifCloseFile(gif, &error);
  }
}

// Each file's first frame decoded by a thread of its own, all at once: the floor for a run on
// all cores, as a viewer decoding several pictures at once would go.
inline void DecodeFirstFramesInParallel(const std::vector<fs::path>& files) {
  std::vector<std::thread> threads;
  for (const auto& file : files) threads.emplace_back([&file] { DecodeFirstFrames({file}); });
  for (auto& thread : threads) thread.join();
}

// CPU time of the calling thread, in milliseconds.
inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Pins the calling thread to one core (cpu < 0: any), answering the cores it had.
inline cpu_set_t PinTo(int cpu) {
  cpu_set_t before;
  sched_getaffinity(0, sizeof before, &before);
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  return before;
}

// One process run to its end: how it ended, how long, the CPU it took, its peak memory.
struct ChildRun {
  int exit_code = -1;  // -1: killed by a signal, or not started
  double wall_ms = 0, cpu_ms = 0;
  long peak_kb = 0;
};

// A child started by StartIn, and where its peak memory is written.
struct Started {
  pid_t pid = -1;
  fs::path peak_file;
};

// Starts argv in dir (output to /dev/null), on one core where cpu >= 0. It runs under
// /usr/bin/time, whose report of its peak memory is the child's alone: the maximum resident
// set of a child this process forked would count the pages it shared with us before exec.
inline Started StartIn(const fs::path& dir, const std::vector<std::string>& argv, int cpu) {
  static int started = 0;
  Started child;
  child.peak_file = fs::temp_directory_path() /
                    ("bench-peak-" + std::to_string(getpid()) + "-" + std::to_string(++started));
  std::vector<std::string> words = {"/usr/bin/time", "-f", "%M", "-o", child.peak_file.string()};
  words.insert(words.end(), argv.begin(), argv.end());
  child.pid = fork();
  if (child.pid != 0) return child;
  if (cpu >= 0) PinTo(cpu);
  if (chdir(dir.c_str()) != 0) _exit(126);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  std::vector<char*> args;
  for (const auto& a : words) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

inline ChildRun Await(const Started& child) {
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (child.pid < 0 || wait4(child.pid, &status, 0, &usage) != child.pid) return run;
  // time's exit code is its child's; its CPU time (with its child's, which it waited for)
  // is nearly all the child's.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  std::ifstream(child.peak_file) >> run.peak_kb;
  fs::remove(child.peak_file);
  return run;
}

inline ChildRun RunIn(const fs::path& dir, const std::vector<std::string>& argv, int cpu = -1) {
  auto start = Clock::now();
  ChildRun run = Await(StartIn(dir, argv, cpu));
  run.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return run;
}

// The arranger as the door starts it, in a work directory made by MakeWorkDir.
inline std::vector<std::string> ArrangerArgs(const fs::path& zembral) {
  return {zembral.string(), "*.GIF", "..\\TORBAN.GIF"};
}

// The door's work directory for pictures: dir/WORK holding them as P01.GIF ... beside
// ZEMBRAL.CMD (`arrange`, e.g. "4ARRANGE"), the background one level up; answers WORK.
inline fs::path MakeWorkDir(const fs::path& dir, const std::vector<fs::path>& pictures,
                            const std::string& arrange, const fs::path& background) {
  const fs::path work = dir / "WORK";
  fs::create_directories(work);
  fs::copy_file(background, dir / "TORBAN.GIF", fs::copy_options::overwrite_existing);
  for (size_t i = 0; i < pictures.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%02zu.GIF", i + 1);
    fs::remove(work / name);
    fs::create_symlink(pictures[i], work / name);
  }
  std::ofstream(work / "ZEMBRAL.CMD", std::ios::binary)
      << arrange << "\r\nREDRAW\r\nWRITE\r\nESC\r\n";
  return work;
}

inline bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// ImageMagick as Debian installs it (a convert earlier on PATH may be some other program).
inline const std::string kConvert = "/usr/bin/convert";

// The first 29 corpus photographs (*.gif in photos, by name) enlarged to 2000x1500 in 256
// colours, as L01.gif ... in dir: photographs the size of a desktop's wallpaper, where the
// corpus's own are mostly a quarter of that. Answers them, or none when ImageMagick failed.
inline std::vector<fs::path> MakeLargePhotos(const fs::path& photos, const fs::path& dir) {
  std::vector<fs::path> sources, made;
  for (const auto& entry : fs::directory_iterator(photos))
    if (entry.path().extension() == ".gif") sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  fs::create_directories(dir);
  for (size_t i = 0; i < sources.size() && i < 29; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "L%02zu.gif", i + 1);
    if (!Run(kConvert + " " + Quote(sources[i].string() + "[0]") +
             " -resize 2000x1500! -colors 256 " + Quote((dir / name).string())))
      return {};
    made.push_back(dir / name);
  }
  return made;
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// ImageMagick's raw RGB of any picture file.
inline std::vector<uint8_t> MagickRgb(const fs::path& picture, const fs::path& scratch) {
  Run(kConvert + " " + Quote(picture.string()) + " -depth 8 rgb:" + Quote(scratch.string()));
  return ReadFile(scratch);
}

}  // namespace bench
