// SPDX-License-Identifier: GPL-3.0-or-later
// How faithful a preview is for its size: zembral against ImageMagick and libvips, in the
// same run, with the same pictures on the same cells at the same file size.
//
// Sets: 3, 8 and 29 pictures (2x2, 3x3, 6x5) of the corpus photographs, and of screenshots
// and diagrams made here (thin lines, small text, flat UI colours). For every cell, PSNR
// and SSIM of its picture against a full-colour reference: the source picture resized to
// exactly that cell by ImageMagick's Lanczos filter in linear light, over the background.
// SSIM is Wang et al.'s, on luma (BT.601 weights), with an 11x11 Gaussian window of sigma
// 1.5, C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2, averaged over the window positions
// inside the cell; the figures are means over cells.
//
// The peers get the cells' exact rectangles and the same background with our labels on it:
//   - libvips: vipsthumbnail --linear to each rectangle, vips composite, vips gifsave, its
//     dithering and bit depth tuned until the file is within 3 % of ours, and saved
//     undithered at every bit depth; the target is read against its quality at exactly our
//     size, on the best line between a point of its under our size and one over it;
//   - ImageMagick (what montage runs: -resize, -composite, -colors): Lanczos resize, its
//     colour count tuned the same way, no dithering (its best PSNR at a size); montage
//     itself is timed too, on the same grid with its own layout and labels.
// Wall times are best of several runs; ours is the whole program as the door starts it,
// against giflib decoding the same first frames on one core (bench_zembral measures that
// floor like for like). Peak memory is the maximum resident set of runs that made their
// preview (exit code 0), also for 29 pictures of 2000x1500.
//
// Targets: at equal size our mean PSNR at least libvips's + 0.5 dB and our SSIM not lower
// on every set; at least 10 times faster than either peer; at most 1.5 times giflib's
// decode; under 16 MB for the 29 large pictures.
//
// Set-up: scripts/bench-peers.sh installs the peers (imagemagick, libvips-tools).
// usage: bench_preview_quality [PHOTOS_DIR [KEEP_DIR [ONLY]]]
//   KEEP_DIR keeps every sheet made; ONLY measures just the sets whose names contain it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_screens.h"
#include "platform/files.h"
#include "zembral/arranger.h"
#include "zembral/bitmap_font.h"
#include "zembral/dos_files.h"
#include "zembral/gif_reader.h"
#include "zembral/gif_writer.h"
#include "zembral/lanczos_scaler.h"
#include "zembral/layout.h"
#include "zembral/rgba_image.h"
#include "zembral_peers.h"

namespace fs = std::filesystem;
using bench::BestMs;
using bench::kConvert;
using bench::Quote;
using bench::ReadFile;
using bench::Run;
using zembral::Rgb;
using zembral::RgbaImage;

namespace {

// ---- pictures ---------------------------------------------------------------------------

RgbaImage ReadGif(const fs::path& path) {
  RgbaImage image;
  std::ifstream in(path, std::ios::binary);
  zembral::GifReader::ReadImage(in, {}, image);
  return image;
}

// Any picture file through ImageMagick, as RGB at the size given.
RgbaImage MagickImage(const fs::path& picture, int width, int height, const fs::path& scratch) {
  std::vector<uint8_t> rgb = bench::MagickRgb(picture, scratch);
  RgbaImage image(width, height);
  if (rgb.size() != static_cast<size_t>(width) * height * 3) return RgbaImage();
  for (size_t i = 0, n = rgb.size() / 3; i < n; ++i)
    std::copy_n(&rgb[i * 3], 3, &image.pixels[i * 4]);
  return image;
}

void WritePpm(const RgbaImage& image, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    out.write(reinterpret_cast<const char*>(&image.pixels[i]), 3);
}

void WritePam(const RgbaImage& image, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
}

// ---- metrics ----------------------------------------------------------------------------

struct Score {
  double psnr = 0, ssim = 0;
};

// a and b: the same rectangle of two images.
Score Compare(const RgbaImage& a, const RgbaImage& b, const zembral::Rect& r) {
  double squared = 0;
  std::vector<double> ya(static_cast<size_t>(r.w) * r.h), yb(ya.size());
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const uint8_t *p = a.At(r.x + x, r.y + y), *q = b.At(r.x + x, r.y + y);
      for (int c = 0; c < 3; ++c) squared += (p[c] - q[c]) * double(p[c] - q[c]);
      size_t i = static_cast<size_t>(y) * r.w + x;
      ya[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      yb[i] = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
    }
  Score score;
  double mse = squared / (3.0 * r.w * r.h);
  score.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  // SSIM over every 11x11 window inside the rectangle (one window if it is smaller).
  const int k = std::min({11, r.w, r.h});
  std::vector<double> g(k);
  double total = 0;
  for (int i = 0; i < k; ++i)
    total += g[i] = std::exp(-std::pow(i - (k - 1) / 2.0, 2) / (2 * 1.5 * 1.5));
  for (double& v : g) v /= total;
  const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
  double sum = 0;
  int windows = 0;
  for (int y = 0; y + k <= r.h; ++y)
    for (int x = 0; x + k <= r.w; ++x) {
      double ma = 0, mb = 0, saa = 0, sbb = 0, sab = 0;
      for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
          double w = g[i] * g[j];
          size_t at = static_cast<size_t>(y + j) * r.w + x + i;
          ma += w * ya[at];
          mb += w * yb[at];
          saa += w * ya[at] * ya[at];
          sbb += w * yb[at] * yb[at];
          sab += w * ya[at] * yb[at];
        }
      double va = saa - ma * ma, vb = sbb - mb * mb, cov = sab - ma * mb;
      sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  score.ssim = windows ? sum / windows : 0;
  return score;
}

int CountColours(const RgbaImage& image) {
  std::vector<bool> seen(1 << 24);
  int count = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    uint32_t key = image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2];
    if (!seen[key]) seen[key] = true, ++count;
  }
  return count;
}

// ---- one set ----------------------------------------------------------------------------

struct Sheet {
  std::string name;
  size_t size = 0;
  int colours = 0;
  Score score;
  double ms = 0;
  std::string note;
};

struct Cell {
  fs::path source;
  zembral::Rect rect;
};

Score MeanScore(const RgbaImage& sheet, const RgbaImage& reference,
                const std::vector<Cell>& cells) {
  Score mean;
  for (const Cell& cell : cells) {
    Score s = Compare(sheet, reference, cell.rect);
    mean.psnr += s.psnr / cells.size();
    mean.ssim += s.ssim / cells.size();
  }
  return mean;
}

Sheet Measure(const std::string& name, const fs::path& gif, const RgbaImage& reference,
              const std::vector<Cell>& cells, const fs::path& scratch) {
  Sheet sheet;
  sheet.name = name;
  sheet.size = fs::exists(gif) ? fs::file_size(gif) : 0;
  RgbaImage image = MagickImage(gif, reference.width, reference.height, scratch);
  if (image.width == 0) {
    sheet.note = "unreadable";
    return sheet;
  }
  sheet.colours = CountColours(image);
  sheet.score = MeanScore(image, reference, cells);
  return sheet;
}

// Tunes a peer's one knob (t, from 0 to 1, size rising with it) until its file is within 3 %
// of target; answers the setting used.
double TuneToSize(const std::function<size_t(double)>& make, size_t target, std::string& note) {
  double lo = 0, hi = 1;
  size_t at_lo = make(lo), at_hi = make(hi);
  if (target <= at_lo) {
    note = at_lo > target * 1.03 ? "cannot get as small as ours" : "";
    return lo;
  }
  if (target >= at_hi) {
    note = at_hi < target * 0.97 ? "cannot get as large as ours" : "";
    return hi;
  }
  double t = 0.5;
  for (int round = 0; round < 12; ++round) {
    t = (lo + hi) / 2;
    size_t size = make(t);
    if (size > target * 0.97 && size < target * 1.03) return t;
    (size < target ? lo : hi) = t;
  }
  note = "within 3 % not reached";
  return t;
}

// A peer's quality at exactly `size`: the best reading, at that size, of a line between one
// of its points at or under it and one over it (as if it could mix the two settings); its
// best point under the size alone where it has none over, its smallest where none under.
Sheet AtSize(const std::vector<Sheet>& points, size_t size) {
  std::vector<const Sheet*> under, over;
  for (const Sheet& p : points) {
    if (p.note == "unreadable" || p.size == 0) continue;
    (p.size <= size ? under : over).push_back(&p);
  }
  auto by_psnr = [](const Sheet* a, const Sheet* b) { return a->score.psnr < b->score.psnr; };
  auto by_size = [](const Sheet* a, const Sheet* b) { return a->size < b->size; };
  Sheet at;
  if (over.empty() && under.empty()) return at;
  if (over.empty() || under.empty()) {
    at = over.empty() ? **std::max_element(under.begin(), under.end(), by_psnr)
                      : **std::min_element(over.begin(), over.end(), by_size);
    at.note = over.empty() ? "its best under it" : "it gets no smaller";
    return at;
  }
  at.score.psnr = -1;
  for (const Sheet* u : under)
    for (const Sheet* o : over) {
      const double t = static_cast<double>(size - u->size) / static_cast<double>(o->size - u->size);
      const double psnr = u->score.psnr + t * (o->score.psnr - u->score.psnr);
      if (psnr <= at.score.psnr) continue;
      at.score.psnr = psnr;
      at.score.ssim = u->score.ssim + t * (o->score.ssim - u->score.ssim);
      char note[96];
      std::snprintf(note, sizeof note, "between %.1f and %.1f KB", u->size / 1024.0,
                    o->size / 1024.0);
      at.note = note;
    }
  at.size = size;
  return at;
}

struct Set {
  std::string name;
  fs::path pictures;
  int count;
  zembral::Grid grid;
  const char* command;
};

void Print(const Sheet& s) {
  std::printf("  %-12s PSNR %6.2f dB  SSIM %.4f  %6.1f KB  %3d colours  %8.1f ms  %s\n",
              s.name.c_str(), s.score.psnr, s.score.ssim, s.size / 1024.0, s.colours, s.ms,
              s.note.c_str());
}

void Bench(const Set& set, const fs::path& zembral_binary, const fs::path& background_file,
           const fs::path& root, const std::string& only) {
  if (set.name.find(only) == std::string::npos) return;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(set.pictures))
    if (entry.path().extension() == ".gif") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (static_cast<int>(files.size()) < set.count) {
    std::printf("%s: only %zu pictures, skipped\n", set.name.c_str(), files.size());
    return;
  }
  files.resize(set.count);

  // The door's work directory.
  const fs::path dir = root / set.name, scratch = dir / "scratch";
  const fs::path work = bench::MakeWorkDir(dir, files, set.command, background_file);
  const std::string cd = "cd " + Quote(work.string()) + " && ";
  const std::vector<std::string> ours_args = bench::ArrangerArgs(zembral_binary);
  auto run_ours = [&] {
    bench::ChildRun run = bench::RunIn(work, ours_args);
    if (run.exit_code != 0) {
      std::printf("%s: the arranger exited with %d\n", set.name.c_str(), run.exit_code);
      std::exit(1);
    }
    return run;
  };

  // Times: ours as the door starts it, ours on one core, giflib's decode of the same files.
  double decode = BestMs(5, [&] { bench::DecodeFirstFrames(files); });
  double ours_ms = 1e30, ours_one_core = 1e30;
  long ours_kb = 0;
  for (int i = 0; i < 7; ++i) {
    bench::ChildRun run = run_ours();
    ours_ms = std::min(ours_ms, run.wall_ms);
    ours_kb = std::max(ours_kb, run.peak_kb);
  }
  for (int i = 0; i < 5; ++i) {
    bench::ChildRun run = bench::RunIn(work, ours_args, 0);
    ours_one_core = std::min(ours_one_core, run.wall_ms);
  }

  // The cells, as the arranger lays them out, and the full-colour reference.
  RgbaImage background = ReadGif(dir / "TORBAN.GIF");
  std::vector<zembral::DosFile> pictures;
  {
    fs::path here = fs::current_path();
    fs::current_path(work);
    pictures = zembral::ExpandDosSpec(*platform::StandaloneFiles(), "*.GIF");
    fs::current_path(here);
    std::erase_if(pictures, [](const zembral::DosFile& p) { return p.dos_name == "ZEMBRL00.GIF"; });
    for (auto& p : pictures) p.host_path = fs::absolute(work / p.host_path.filename());
    std::sort(pictures.begin(), pictures.end(),
              [](const auto& a, const auto& b) { return a.dos_name < b.dos_name; });
  }
  std::vector<Cell> cells;
  RgbaImage reference = background;
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::ifstream in(pictures[i].host_path, std::ios::binary);
    zembral::GifReader reader(in);
    if (reader.Status() != zembral::GifStatus::kOk) continue;
    RgbaImage source(reader.Width(), reader.Height());
    for (size_t p = 3; p < source.pixels.size(); p += 4) source.pixels[p] = 0;
    reader.DecodeOnto(source);
    zembral::CellLayout layout = zembral::LayOutCell(
        background.width, background.height, set.grid, static_cast<int>(i), reader.Width(),
        reader.Height(), static_cast<int>(pictures[i].dos_name.size()));
    const zembral::Rect& r = layout.picture;
    WritePam(source, scratch.string() + ".pam");
    Run(kConvert + " " + Quote(scratch.string() + ".pam") +
        " -colorspace RGB -filter Lanczos -resize " + std::to_string(r.w) + "x" +
        std::to_string(r.h) + "! -colorspace sRGB -depth 8 rgba:" + Quote(scratch.string()));
    std::vector<uint8_t> rgba = ReadFile(scratch);
    if (rgba.size() != static_cast<size_t>(r.w) * r.h * 4) continue;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const uint8_t* s = &rgba[(static_cast<size_t>(y) * r.w + x) * 4];
        uint8_t* d = reference.At(r.x + x, r.y + y);
        float a = s[3] / 255.0f;
        for (int c = 0; c < 3; ++c)
          d[c] = zembral::LinearToSrgb(a * zembral::SrgbToLinear(s[c]) +
                                       (1 - a) * zembral::SrgbToLinear(d[c]));
      }
    cells.push_back({pictures[i].host_path, r});
  }

  if (cells.empty()) {
    std::printf("%s: no picture could be read, skipped\n", set.name.c_str());
    return;
  }
  // The peers' canvas: the background with our labels, the picture rectangles left clear.
  RgbaImage labelled = background;
  zembral::ArrangePictures(labelled, set.grid, pictures);
  RgbaImage ours_full = labelled;  // our canvas before the palette, for the dithering test
  // What a palette experiment needs without the peers: our canvas, the reference, the cells.
  WritePpm(ours_full, dir / "ours-full.ppm");
  WritePpm(reference, dir / "reference.ppm");
  {
    std::ofstream list(dir / "cells.txt");
    for (const Cell& cell : cells)
      list << cell.rect.x << " " << cell.rect.y << " " << cell.rect.w << " " << cell.rect.h << "\n";
  }
  for (const Cell& cell : cells)
    for (int y = 0; y < cell.rect.h; ++y)
      std::copy_n(background.At(cell.rect.x, cell.rect.y + y), cell.rect.w * 4,
                  labelled.At(cell.rect.x, cell.rect.y + y));
  WritePpm(labelled, dir / "labelled.ppm");

  Sheet ours = Measure("zembral", work / "ZEMBRL00.GIF", reference, cells, scratch);
  ours.ms = ours_ms;

  // libvips: thumbnails to the exact rectangles, composed, saved as GIF.
  std::string thumbs, xs, ys, vips_prepare;
  for (size_t i = 0; i < cells.size(); ++i) {
    const zembral::Rect& r = cells[i].rect;
    std::string thumb = (dir / ("vips" + std::to_string(i) + ".v")).string();
    vips_prepare += "vipsthumbnail --linear " + Quote(cells[i].source.string()) + " --size " +
                    std::to_string(r.w) + "x" + std::to_string(r.h) + "! -o " + Quote(thumb) +
                    " && ";
    thumbs += " " + thumb;
    xs += " " + std::to_string(r.x);
    ys += " " + std::to_string(r.y);
  }
  vips_prepare += "vips composite " + Quote((dir / "labelled.ppm").string() + thumbs) + " " +
                  Quote((dir / "vips-sheet.v").string()) + " " + "2" + " --x " +
                  Quote(xs.substr(1)) + " --y " + Quote(ys.substr(1));
  Run(vips_prepare);
  fs::path vips_gif = dir / "vips.gif";
  auto vips_save = [&](double t) {
    // t from 0 to 1: each bit depth from 1 to 8 in turn, its dithering rising from 0 to 1.
    int bits = std::min(8, 1 + static_cast<int>(t * 8));
    double dither = std::min(1.0, t * 8 - (bits - 1));
    char options[96];
    std::snprintf(options, sizeof options, " --bitdepth %d --dither %.3f --effort 10", bits,
                  dither);
    return std::string(options);
  };
  std::string vips_note;
  double vips_t = TuneToSize(
      [&](double t) {
        Run("vips gifsave " + Quote((dir / "vips-sheet.v").string()) + " " +
            Quote(vips_gif.string()) + vips_save(t));
        std::error_code ec;
        return static_cast<size_t>(fs::file_size(vips_gif, ec));
      },
      ours.size, vips_note);
  std::string vips_final = "vips gifsave " + Quote((dir / "vips-sheet.v").string()) + " " +
                           Quote(vips_gif.string()) + vips_save(vips_t);
  double vips_ms = BestMs(3, [&] { Run(vips_prepare + " && " + vips_final); });
  Sheet vips = Measure("libvips", vips_gif, reference, cells, scratch);
  vips.ms = vips_ms;
  vips.note = vips_save(vips_t) + " " + vips_note;
  // libvips undithered at every bit depth: with the tuned one, the points its size and
  // quality are read between at exactly our size.
  std::vector<Sheet> vips_plain;
  for (int bits = 1; bits <= 8; ++bits) {
    fs::path plain = dir / ("vips-" + std::to_string(bits) + ".gif");
    Run("vips gifsave " + Quote((dir / "vips-sheet.v").string()) + " " + Quote(plain.string()) +
        " --bitdepth " + std::to_string(bits) + " --dither 0 --effort 10");
    vips_plain.push_back(Measure("libvips", plain, reference, cells, scratch));
    vips_plain.back().note = "undithered, --bitdepth " + std::to_string(bits);
  }
  std::vector<Sheet> vips_points = vips_plain;
  vips_points.push_back(vips);
  const Sheet vips_equal = AtSize(vips_points, ours.size);

  // ImageMagick: the same resize, composite and quantise montage does, on our cells.
  std::string magick = kConvert + " " + Quote((dir / "labelled.ppm").string());
  for (const Cell& cell : cells) {
    magick += " \\( " + Quote(cell.source.string() + "[0]") + " -filter Lanczos -resize " +
              std::to_string(cell.rect.w) + "x" + std::to_string(cell.rect.h) +
              "! \\) -geometry +" + std::to_string(cell.rect.x) + "+" +
              std::to_string(cell.rect.y) + " -composite";
  }
  fs::path magick_gif = dir / "magick.gif";
  auto magick_colours = [](double t) { return 2 + static_cast<int>(std::lround(t * 254)); };
  Run(magick + " " + Quote((dir / "magick-sheet.ppm").string()));
  std::string magick_note;
  double magick_t = TuneToSize(
      [&](double t) {
        Run(kConvert + " " + Quote((dir / "magick-sheet.ppm").string()) + " +dither -colors " +
            std::to_string(magick_colours(t)) + " " + Quote(magick_gif.string()));
        std::error_code ec;
        return static_cast<size_t>(fs::file_size(magick_gif, ec));
      },
      ours.size, magick_note);
  std::string magick_final = magick + " +dither -colors " +
                             std::to_string(magick_colours(magick_t)) + " " +
                             Quote(magick_gif.string());
  double magick_ms = BestMs(3, [&] { Run(magick_final); });
  Sheet im = Measure("ImageMagick", magick_gif, reference, cells, scratch);
  im.ms = magick_ms;
  // montage itself on the same grid (its own cell layout and labels), 256 colours: its time.
  std::string inputs;
  for (const Cell& cell : cells) inputs += " " + Quote(cell.source.string() + "[0]");
  const int cell_w = background.width / set.grid.columns;
  const int cell_h = background.height / set.grid.rows;
  const int margin = std::max(2, cell_w / 40), label = set.grid.columns > 3 ? 10 : 14;
  const std::string montage =
      "montage -texture " + Quote((dir / "TORBAN.GIF").string()) +
      " -background none -fill '#e8e8e0' -pointsize " + std::to_string(label - 2) + " -label '%f'" +
      inputs + " -tile " + std::to_string(set.grid.columns) + "x" + std::to_string(set.grid.rows) +
      " -geometry " + std::to_string(cell_w - 2 * margin) + "x" +
      std::to_string(cell_h - 2 * margin - label) + "+" + std::to_string(margin) + "+" +
      std::to_string(margin) + " -colors 256 " + Quote((dir / "montage.gif").string());
  const double montage_ms = BestMs(3, [&] { Run(montage); });
  im.note = "-colors " + std::to_string(magick_colours(magick_t)) + " " + magick_note;

  std::printf("%s: %d pictures, %dx%d\n", set.name.c_str(), set.count, set.grid.columns,
              set.grid.rows);
  Print(ours);
  Print(vips);
  for (const Sheet& plain : vips_plain)
    if (plain.size > ours.size / 2 && plain.size < ours.size * 2) Print(plain);
  Print(im);
  std::printf("  PSNR ours - libvips tuned %+.2f dB, SSIM %+.4f\n",
              ours.score.psnr - vips.score.psnr, ours.score.ssim - vips.score.ssim);
  std::printf(
      "  libvips at our size (%s): PSNR %.2f dB, SSIM %.4f; ours - libvips %+.2f dB (at least "
      "+0.5), SSIM %+.4f (not below 0)\n",
      vips_equal.note.c_str(), vips_equal.score.psnr, vips_equal.score.ssim,
      ours.score.psnr - vips_equal.score.psnr, ours.score.ssim - vips_equal.score.ssim);
  std::printf("  PSNR ours - ImageMagick %+.2f dB, SSIM %+.4f\n", ours.score.psnr - im.score.psnr,
              ours.score.ssim - im.score.ssim);
  std::printf(
      "  time: libvips/ours %.1fx, ImageMagick/ours %.1fx, montage (%.1f ms)/ours %.1fx "
      "(at least 10)\n",
      vips.ms / ours.ms, im.ms / ours.ms, montage_ms, montage_ms / ours.ms);
  std::printf(
      "  time: giflib decode %.1f ms; ours %.1f ms = %.2fx of it (at most 1.5); on one "
      "core %.1f ms = %.2fx\n",
      decode, ours.ms, ours.ms / decode, ours_one_core, ours_one_core / decode);
  std::printf("  peak memory: ours %.1f MB\n", ours_kb / 1024.0);
  // What the scaling alone costs, before any palette: ours and libvips's full-colour sheets.
  Run("vips copy " + Quote((dir / "vips-sheet.v").string()) + " " +
      Quote((dir / "vips-sheet.png").string()));
  RgbaImage vips_full =
      MagickImage(dir / "vips-sheet.png", reference.width, reference.height, scratch);
  Score ours_scaling = MeanScore(ours_full, reference, cells);
  Score vips_scaling = vips_full.width ? MeanScore(vips_full, reference, cells) : Score{};
  std::printf(
      "  scaling alone (full colour): ours PSNR %.2f dB SSIM %.4f, libvips PSNR %.2f dB "
      "SSIM %.4f\n",
      ours_scaling.psnr, ours_scaling.ssim, vips_scaling.psnr, vips_scaling.ssim);
  // Dithering at the same budget, on our own canvas.
  for (float dithering : {0.5f, 1.0f}) {
    zembral::QuantiseOptions options;
    options.dithering = dithering;
    options.fixed_colours = {zembral::kLabelColour, zembral::kShadowColour};
    options.parts = set.grid;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!zembral::EncodeGif(ours_full, options, bytes, error)) continue;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    RgbaImage back;
    zembral::GifReader::ReadImage(in, {}, back);
    Score s = MeanScore(back, reference, cells);
    std::printf(
        "  ours dithered %.1f at the budget: PSNR %6.2f dB  SSIM %.4f  %6.1f KB  %3d "
        "colours\n",
        dithering, s.psnr, s.ssim, bytes.size() / 1024.0, CountColours(back));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Absolute, as the sets link to the pictures from their own work directories.
  fs::path photos = fs::absolute(argc > 1 ? argv[1] : TORBAN_GIF_CORPUS "/photos");
  if (!fs::is_directory(photos)) {
    std::printf("no corpus at %s: nothing to measure\n", photos.c_str());
    return 0;
  }
  const bool keep = argc > 2;
  std::random_device random;
  fs::path root = keep ? fs::path(argv[2])
                       : fs::temp_directory_path() / ("bench-preview-" + std::to_string(random()));
  fs::remove_all(root);
  root = fs::absolute(root);
  bench::MakeScreens(root / "screens");
  const fs::path zembral_binary = fs::absolute(ZEMBRAL_BINARY);
  const fs::path background = fs::absolute(ZEMBRAL_BACKGROUND);
  const std::string only = argc > 3 ? argv[3] : "";
  for (const auto& [kind, dir] :
       {std::pair{"photos", photos}, std::pair{"screens", root / "screens"}}) {
    Bench({std::string(kind) + "-3", dir, 3, {2, 2}, "2ARRANGE"}, zembral_binary, background, root,
          only);
    Bench({std::string(kind) + "-8", dir, 8, {3, 3}, "3ARRANGE"}, zembral_binary, background, root,
          only);
    Bench({std::string(kind) + "-29", dir, 29, {6, 5}, "4ARRANGE"}, zembral_binary, background,
          root, only);
  }

  // Memory: 29 pictures of 2000x1500 (the corpus photographs enlarged).
  if (std::string("large").find(only) == std::string::npos && !only.empty()) {
    if (!keep) fs::remove_all(root);
    return 0;
  }
  fs::path large = root / "large";
  const std::vector<fs::path> large_files = bench::MakeLargePhotos(photos, large / "pictures");
  const fs::path large_work = bench::MakeWorkDir(large, large_files, "4ARRANGE", background);
  bench::ChildRun run = bench::RunIn(large_work, bench::ArrangerArgs(zembral_binary));
  const bool made = run.exit_code == 0 && fs::exists(large_work / "ZEMBRL00.GIF");
  double decode = BestMs(3, [&] { bench::DecodeFirstFrames(large_files); });
  double ours = 1e30;
  for (int i = 0; i < 3; ++i)
    ours = std::min(ours, bench::RunIn(large_work, bench::ArrangerArgs(zembral_binary)).wall_ms);
  std::printf(
      "29 pictures of 2000x1500: %s; peak memory %.1f MB (under 16); %.1f ms, %.2fx of "
      "giflib's decode (%.1f ms)\n",
      made ? "preview made" : "the arranger FAILED", run.peak_kb / 1024.0, ours, ours / decode,
      decode);
  if (!keep) fs::remove_all(root);
  return 0;
}
