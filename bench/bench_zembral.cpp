// SPDX-License-Identifier: GPL-3.0-or-later
// The arranger against the decode floor, like for like, and under load, in the same run:
//   - one core: the whole arranger run, as the door starts it, pinned to one core, against
//     giflib decoding the first frames of the same files on one core (both as CPU time, so
//     that other work on a shared machine does not count): at most 1.0x for photographs,
//     at most 2.0x for screenshots and diagrams;
//   - all cores: the arranger's wall time against giflib decoding the same files with one
//     thread per file: at most 1.2x;
//   - under load: 8, 32 and 96 arrangers started at once, each in a work directory of its
//     own, as as many callers pressing Download: CPU time per preview, at most 1.2x the
//     arranger's own one-core run at 96;
//   - peak memory (maximum resident set) of a run that succeeded: under 16 MB.
// Every run of the arranger is checked: exit code 0 and a preview GIF that reads.
// Sets: 3, 8 and 29 of the corpus photographs and of the screenshots made here, and 29
// photographs of 2000x1500 (the corpus's enlarged, as large as a desktop's wallpaper): the
// corpus's are mostly 480x360, small enough that the palette's fixed cost outweighs
// decoding them, where a sysop's own scans and wallpapers are mostly larger.
// usage: bench_zembral [PHOTOS_DIR [ONLY]]   (ONLY: just the sets whose names contain it)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_screens.h"
#include "zembral/gif_reader.h"
#include "zembral_peers.h"

namespace fs = std::filesystem;
using bench::BestMs;
using bench::ChildRun;

namespace {

constexpr int kRuns = 7;

struct Set {
  std::string name;
  fs::path pictures;
  int count;
  const char* arrange;
  bool photographs;
};

// The first `count` pictures of dir, by name.
std::vector<fs::path> Pictures(const fs::path& dir, int count) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".gif") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (static_cast<int>(files.size()) > count) files.resize(count);
  return files;
}

// Whether a run made its preview: exit code 0 and a ZEMBRL00.GIF that reads whole.
bool Succeeded(const ChildRun& run, const fs::path& work) {
  if (run.exit_code != 0) return false;
  std::ifstream in(work / "ZEMBRL00.GIF", std::ios::binary);
  zembral::RgbaImage preview;
  return in && zembral::GifReader::ReadImage(in, {}, preview) == zembral::GifStatus::kOk;
}

// The best of kRuns of the arranger in work (on one core where cpu >= 0); a failed run
// answers exit code and all.
ChildRun BestRun(const fs::path& work, const fs::path& zembral, int cpu, bool by_cpu) {
  ChildRun best;
  for (int i = 0; i < kRuns; ++i) {
    fs::remove(work / "ZEMBRL00.GIF");
    ChildRun run = bench::RunIn(work, bench::ArrangerArgs(zembral), cpu);
    if (!Succeeded(run, work)) return run;
    if (i == 0 || (by_cpu ? run.cpu_ms < best.cpu_ms : run.wall_ms < best.wall_ms)) {
      best.exit_code = run.exit_code;
      best.wall_ms = run.wall_ms;
      best.cpu_ms = run.cpu_ms;
    }
    best.peak_kb = std::max(best.peak_kb, run.peak_kb);
  }
  return best;
}

// giflib's one-core decode of files, as CPU time of this thread pinned to cpu.
double OneCoreDecodeMs(const std::vector<fs::path>& files, int cpu) {
  cpu_set_t before = bench::PinTo(cpu);
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    double start = bench::ThreadCpuMs();
    bench::DecodeFirstFrames(files);
    best = std::min(best, bench::ThreadCpuMs() - start);
  }
  sched_setaffinity(0, sizeof before, &before);
  return best;
}

// `callers` arrangers started at once on copies of the set: CPU ms per preview, or -1 when
// any run failed.
double CpuPerPreviewUnderLoad(int callers, const std::vector<fs::path>& files, const Set& set,
                              const fs::path& root, const fs::path& zembral,
                              const fs::path& background) {
  std::vector<fs::path> works;
  for (int i = 0; i < callers; ++i)
    works.push_back(
        bench::MakeWorkDir(root / ("caller" + std::to_string(i)), files, set.arrange, background));
  std::vector<bench::Started> pids;
  for (const fs::path& work : works)
    pids.push_back(bench::StartIn(work, bench::ArrangerArgs(zembral), -1));
  double cpu = 0;
  bool all = true;
  for (size_t i = 0; i < pids.size(); ++i) {
    ChildRun run = bench::Await(pids[i]);
    all = all && Succeeded(run, works[i]);
    cpu += run.cpu_ms;
  }
  for (int i = 0; i < callers; ++i) fs::remove_all(root / ("caller" + std::to_string(i)));
  return all ? cpu / callers : -1;
}

void Bench(const Set& set, const fs::path& root, const fs::path& zembral,
           const fs::path& background) {
  const std::vector<fs::path> files = Pictures(set.pictures, set.count);
  if (static_cast<int>(files.size()) < set.count) {
    std::printf("%s: only %zu pictures, skipped\n", set.name.c_str(), files.size());
    return;
  }
  const fs::path dir = root / set.name;
  const fs::path work = bench::MakeWorkDir(dir, files, set.arrange, background);
  // One core: the last one this process may use (the first is where the system's own work
  // tends to land).
  cpu_set_t mine;
  sched_getaffinity(0, sizeof mine, &mine);
  int core = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) core = c;

  const double decode_one = OneCoreDecodeMs(files, core);
  const ChildRun ours_one = BestRun(work, zembral, core, true);
  const double decode_all = BestMs(kRuns, [&] { bench::DecodeFirstFramesInParallel(files); });
  const ChildRun ours_all = BestRun(work, zembral, -1, false);

  std::printf("%s: %d pictures\n", set.name.c_str(), set.count);
  if (ours_one.exit_code != 0 || ours_all.exit_code != 0) {
    std::printf("  the arranger FAILED (exit code %d one core, %d all cores)\n", ours_one.exit_code,
                ours_all.exit_code);
    return;
  }
  const double one_limit = set.photographs ? 1.0 : 2.0;
  std::printf(
      "  one core:  giflib decode %7.1f ms CPU; arranger %7.1f ms CPU = %.2fx (at most "
      "%.1f)\n",
      decode_one, ours_one.cpu_ms, ours_one.cpu_ms / decode_one, one_limit);
  std::printf(
      "  all cores: giflib decode, a thread per file, %7.1f ms; arranger %7.1f ms = "
      "%.2fx (at most 1.2)\n",
      decode_all, ours_all.wall_ms, ours_all.wall_ms / decode_all);
  std::printf("  peak memory of the successful runs: %.1f MB (under 16)\n",
              std::max(ours_one.peak_kb, ours_all.peak_kb) / 1024.0);
  if (set.count != 29) return;
  for (int callers : {8, 32, 96}) {
    double per = CpuPerPreviewUnderLoad(callers, files, set, dir, zembral, background);
    if (per < 0) {
      std::printf("  %2d callers at once: an arranger FAILED\n", callers);
      continue;
    }
    std::printf("  %2d callers at once: %7.1f ms CPU per preview = %.2fx the one-core run%s\n",
                callers, per, per / ours_one.cpu_ms, callers == 96 ? " (at most 1.2)" : "");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path photos = fs::absolute(argc > 1 ? argv[1] : TORBAN_GIF_CORPUS "/photos");
  const std::string only = argc > 2 ? argv[2] : "";
  if (!fs::is_directory(photos)) {
    std::printf("no corpus at %s: nothing to measure\n", photos.c_str());
    return 0;
  }
  std::random_device random;
  const fs::path root =
      fs::absolute(fs::temp_directory_path() / ("bench-zembral-" + std::to_string(random())));
  bench::MakeScreens(root / "screens");
  const fs::path zembral = fs::absolute(ZEMBRAL_BINARY);
  const fs::path background = fs::absolute(ZEMBRAL_BACKGROUND);
  for (const auto& [kind, dir, photographs] :
       {std::tuple{"photos", photos, true}, std::tuple{"screens", root / "screens", false}}) {
    for (const auto& [count, arrange] :
         {std::pair{3, "2ARRANGE"}, std::pair{8, "3ARRANGE"}, std::pair{29, "4ARRANGE"}}) {
      Set set{std::string(kind) + "-" + std::to_string(count), dir, count, arrange, photographs};
      if (set.name.find(only) != std::string::npos) Bench(set, root, zembral, background);
    }
  }
  if (std::string("large-29").find(only) != std::string::npos) {
    const fs::path large = root / "large-photos";
    if (bench::MakeLargePhotos(photos, large).size() == 29) {
      Bench({"large-29", large, 29, "4ARRANGE", true}, root, zembral, background);
    } else {
      std::printf("large-29: ImageMagick could not enlarge the photographs, skipped\n");
    }
  }
  fs::remove_all(root);
  return 0;
}
