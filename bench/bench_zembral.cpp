// SPDX-License-Identifier: GPL-3.0-or-later
// zembral against its peers, in the same run, on the photographs of the shared corpus:
//   - giflib decoding the first frame of the same pictures (in-process, rows into a buffer):
//     our whole run, as the door starts it, may take at most 1.5 times as long;
//   - ImageMagick's montage composing the same pictures on the same background as a
//     256-colour GIF: we must be at least 6 times faster, and our preview's PSNR against a
//     full-colour grid at least montage's (each against its own full-colour grid, so only
//     what the 256-colour output loses is measured);
//   - the 8-picture preview must stay within 100 KB.
// usage: bench_zembral [PHOTOS_DIR [ZEMBRAL [BACKGROUND]]]   (defaults from the build)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "zembral/arranger.h"
#include "zembral/dos_files.h"
#include "zembral/gif_reader.h"
#include "zembral/gif_writer.h"
#include "zembral/rgba_image.h"
#include "zembral_peers.h"

namespace fs = std::filesystem;
using bench::BestMs;
using bench::DecodeFirstFrames;
using bench::MagickRgb;
using bench::Quote;
using bench::ReadFile;
using bench::Run;

namespace {

// PSNR over RGB of two same-sized 8-bit raw RGB buffers.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double error = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(a[i]) - b[i];
    error += d * d;
  }
  error /= static_cast<double>(a.size());
  return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

std::vector<uint8_t> Rgb(const zembral::RgbaImage& image) {
  std::vector<uint8_t> out;
  out.reserve(image.pixels.size() / 4 * 3);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    out.insert(out.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
  }
  return out;
}

struct Set {
  const char* name;
  int count;
  zembral::Grid grid;
  const char* command;
};

void Bench(const Set& set, const fs::path& photos, const fs::path& zembral,
           const fs::path& background, const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(photos)) {
    if (entry.path().extension() == ".gif") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (static_cast<int>(files.size()) < set.count) {
    std::printf("%s: only %zu pictures in %s, skipped\n", set.name, files.size(), photos.c_str());
    return;
  }
  files.resize(set.count);

  // The door's work directory: the pictures under 8.3 names beside ZEMBRAL.CMD, the
  // background one level up.
  fs::path dir = root / set.name;
  fs::path work = dir / "WORK";
  fs::create_directories(work);
  fs::copy_file(background, dir / "TORBAN.GIF", fs::copy_options::overwrite_existing);
  std::string montage_inputs;
  for (const auto& file : files) {
    std::string name = file.stem().string().substr(0, 8);
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    name += ".GIF";
    fs::create_symlink(file, work / name);
    montage_inputs.append(" '").append(name).append("[0]'");
  }
  std::ofstream(work / "ZEMBRAL.CMD", std::ios::binary)
      << set.command << "\r\nREDRAW\r\nWRITE\r\nESC\r\n";

  const int runs = 7;
  std::string cd = "cd " + Quote(work.string()) + " && ";
  double shell = BestMs(runs, [&] { Run(cd + "true"); });
  double decode = BestMs(runs, [&] { DecodeFirstFrames(files); });
  std::string ours_command = cd + Quote(zembral.string()) + " '*.GIF' '..\\TORBAN.GIF' >" +
                             Quote((dir / "stdout").string());
  double ours = BestMs(runs, [&] { Run(ours_command); }) - shell;

  // montage with the same grid and cell size, its labels the same names.
  zembral::RgbaImage canvas;
  {
    std::ifstream in(dir / "TORBAN.GIF", std::ios::binary);
    zembral::GifReader::ReadImage(in, {}, canvas);
  }
  int cell_w = canvas.width / set.grid.columns, cell_h = canvas.height / set.grid.rows;
  int margin = std::max(2, cell_w / 40), label = set.grid.columns > 3 ? 10 : 14;
  std::string geometry = std::to_string(cell_w - 2 * margin) + "x" +
                         std::to_string(cell_h - 2 * margin - label) + "+" +
                         std::to_string(margin) + "+" + std::to_string(margin);
  std::string montage = cd + "montage -texture ../TORBAN.GIF -background none -fill '#e8e8e0'" +
                        " -pointsize " + std::to_string(label - 2) + " -label '%f'" +
                        montage_inputs + " -tile " + std::to_string(set.grid.columns) + "x" +
                        std::to_string(set.grid.rows) + " -geometry " + geometry + " ";
  double magick = BestMs(3, [&] { Run(montage + "../montage.gif"); }) - shell;
  Run(montage + "../montage-full.png");

  // Quality: ours against the same arrangement kept in full colour.
  std::vector<zembral::DosFile> pictures;
  {
    fs::path here = fs::current_path();
    fs::current_path(work);
    pictures = zembral::ExpandDosSpec(*platform::StandaloneFiles(), "*.GIF");
    for (auto& p : pictures) p.host_path = fs::absolute(p.host_path);
    pictures.erase(
        std::remove_if(pictures.begin(), pictures.end(),
                       [](const zembral::DosFile& p) { return p.dos_name == "ZEMBRL00.GIF"; }),
        pictures.end());
    fs::current_path(here);
  }
  zembral::RgbaImage full = canvas;
  zembral::ArrangePictures(full, set.grid, pictures);
  zembral::RgbaImage preview;
  {
    std::ifstream in(work / "ZEMBRL00.GIF", std::ios::binary);
    zembral::GifReader::ReadImage(in, {}, preview);
  }
  double our_psnr = Psnr(Rgb(full), Rgb(preview));
  double magick_psnr = Psnr(MagickRgb(dir / "montage-full.png", dir / "a.rgb"),
                            MagickRgb(dir / "montage.gif", dir / "b.rgb"));
  auto our_size = fs::file_size(work / "ZEMBRL00.GIF");
  auto magick_size = fs::file_size(dir / "montage.gif");

  std::printf("%s (%d pictures, %dx%d):\n", set.name, set.count, set.grid.columns, set.grid.rows);
  std::printf("  giflib first-frame decode %8.1f ms\n", decode);
  std::printf("  zembral whole run         %8.1f ms   ratio to decode %.2f (at most 1.5)\n", ours,
              ours / decode);
  std::printf("  montage                   %8.1f ms   montage/zembral %.1fx (at least 6)\n", magick,
              magick / ours);
  std::printf("  size  zembral %6.1f KB   montage %6.1f KB   ratio %.2f\n", our_size / 1024.0,
              magick_size / 1024.0, static_cast<double>(our_size) / magick_size);
  std::printf("  PSNR  zembral %6.2f dB   montage %6.2f dB   difference %+.2f dB\n", our_psnr,
              magick_psnr, our_psnr - magick_psnr);
  // Why the preview is not dithered: the same canvas with more error diffusion.
  for (float dithering : {0.0f, 0.5f, 1.0f}) {
    zembral::QuantiseOptions options;
    options.dithering = dithering;
    options.fixed_colours = {zembral::kLabelColour, zembral::kShadowColour};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!zembral::EncodeGif(full, options, bytes, error)) continue;
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    zembral::RgbaImage back;
    zembral::GifReader::ReadImage(in, {}, back);
    std::printf("  dithering %.1f: %6.1f KB, PSNR %5.2f dB\n", dithering, bytes.size() / 1024.0,
                Psnr(Rgb(full), Rgb(back)));
  }
  std::printf("  standard output of zembral: %ju bytes\n",
              static_cast<uintmax_t>(fs::file_size(dir / "stdout")));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path photos = argc > 1 ? argv[1] : TORBAN_GIF_CORPUS "/photos";
  fs::path zembral = argc > 2 ? argv[2] : ZEMBRAL_BINARY;
  fs::path background = argc > 3 ? argv[3] : ZEMBRAL_BACKGROUND;
  if (!fs::is_directory(photos)) {
    std::printf("no corpus at %s: nothing to measure\n", photos.c_str());
    return 0;
  }
  std::random_device random;
  fs::path root = fs::temp_directory_path() / ("bench-zembral-" + std::to_string(random()));
  fs::create_directories(root);
  for (const Set& set : {Set{"eight", 8, {3, 3}, "3ARRANGE"}, Set{"all", 29, {6, 5}, "4ARRANGE"}}) {
    Bench(set, photos, fs::absolute(zembral), fs::absolute(background), root);
  }
  fs::remove_all(root);
  return 0;
}
