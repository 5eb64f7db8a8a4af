// SPDX-License-Identifier: GPL-3.0-or-later
// zembral: the picture arranger the door runs to build a preview.
//
//   zembral PICTURES... BACKGROUND      (the door: zembral *.GIF ..\TORBAN.GIF)
//
// Started in the work directory; reads ZEMBRAL.CMD there and leaves ZEMBRL00.GIF. The
// arguments are DOS file specifications, expanded and resolved here (no shell runs us).
// Standard output is the caller's line on a telnet BBS, so nothing is ever written to it:
// a failure is one line on standard error and a non-zero exit code.
//   0 done   1 bad arguments or command file   2 background unreadable   3 output not written
//
// ZEMBRAL_BUDGET=KB makes the preview at most KB kilobytes (8 to 100; 100 when unset), for
// boards on slow lines: the palette gets as many colours as fit.
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/converter_contract.h"
#include "platform/files.h"
#include "zembral/arranger.h"
#include "zembral/command_file.h"
#include "zembral/dos_files.h"
#include "zembral/gif_reader.h"
#include "zembral/gif_writer.h"

namespace {

constexpr char kBudgetVariable[] = "ZEMBRAL_BUDGET";
constexpr int kSmallestBudgetKb = 8;

int Fail(int code, const std::string& message) {
  std::cerr << "zembral: " << message << '\n';
  return code;
}

// Colours the palette must hold exactly: those of the labels and marks on the canvas.
std::vector<zembral::Rgb> MarkColours(const std::vector<zembral::GifStatus>& statuses) {
  using zembral::GifStatus;
  std::vector<zembral::Rgb> colours = {zembral::kLabelColour, zembral::kShadowColour};
  auto any = [&statuses](auto test) { return std::any_of(statuses.begin(), statuses.end(), test); };
  if (any([](GifStatus s) { return s == GifStatus::kTruncated; })) {
    colours.push_back(zembral::kWarningColour);
  }
  if (any([](GifStatus s) { return s == GifStatus::kUnreadable || s == GifStatus::kTooLarge; })) {
    colours.push_back(zembral::kFailureColour);
    colours.push_back(zembral::kFailureFill);
  }
  return colours;
}

// The sysop's budget in bytes. A value we cannot use is named on standard error and the
// preview is made at the default budget: a caller should not lose it to a typing error.
size_t BudgetFrom(const std::string& value) {
  const int largest = static_cast<int>(zembral::kDefaultBudget / 1024);
  if (value.empty()) return zembral::kDefaultBudget;
  int kb = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), kb);
  if (ec != std::errc() || end != value.data() + value.size() || kb < kSmallestBudgetKb ||
      kb > largest) {
    std::cerr << "zembral: " << kBudgetVariable << "=" << value << " is not a size from "
              << kSmallestBudgetKb << " to " << largest << " KB; using " << largest << '\n';
    return zembral::kDefaultBudget;
  }
  return static_cast<size_t>(kb) * 1024;
}

// The command file, parsed: 0, or the exit code once the reason is told.
int ReadCommands(platform::Files& files, zembral::CommandList& commands) {
  std::filesystem::path command_path;
  if (!zembral::ResolveDosFile(files, platform::kConverterCommandFile, command_path)) {
    return Fail(1,
                std::string("no ") + platform::kConverterCommandFile + " in the current directory");
  }
  std::ifstream command_file(command_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(command_file)), {});
  commands = zembral::ParseCommands(text);
  if (!commands.error.empty())
    return Fail(1, std::string(platform::kConverterCommandFile) + " " + commands.error);
  return 0;
}

// The background: its size at once, its pixels when first painted, which is while the
// pictures are being decoded.
class Background {
 public:
  explicit Background(const std::filesystem::path& path)
      : file_(path, std::ios::binary), reader_(file_), image_(reader_.Width(), reader_.Height()) {}

  bool Readable() const { return reader_.Status() == zembral::GifStatus::kOk; }
  int Width() const { return image_.width; }
  int Height() const { return image_.height; }

  void PaintOnto(zembral::RgbaImage& canvas) {
    if (!read_) {
      status_ = reader_.DecodeOnto(image_);
      read_ = true;
    }
    canvas.pixels = image_.pixels;
  }
  bool Failed() const { return read_ && status_ == zembral::GifStatus::kUnreadable; }

 private:
  std::ifstream file_;
  zembral::GifReader reader_;
  zembral::RgbaImage image_;
  zembral::GifStatus status_ = zembral::GifStatus::kOk;
  bool read_ = false;
};

// Name order over every specification, each file once; an output left by an earlier run in
// the same directory is not a picture to arrange.
std::vector<zembral::DosFile> PicturesFrom(platform::Files& files, int count, char** specs) {
  using zembral::DosFile;
  std::vector<DosFile> pictures;
  for (int i = 0; i < count; ++i) {
    for (DosFile& file : zembral::ExpandDosSpec(files, specs[i])) {
      if (file.dos_name != platform::kConverterOutput) pictures.push_back(std::move(file));
    }
  }
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const DosFile& a, const DosFile& b) { return a.dos_name < b.dos_name; });
  pictures.erase(std::unique(pictures.begin(), pictures.end(),
                             [](const DosFile& a, const DosFile& b) {
                               return a.dos_name == b.dos_name && a.host_path == b.host_path;
                             }),
                 pictures.end());
  return pictures;
}

// Carries out the commands in order; answers the exit code.
int RunCommands(const zembral::CommandList& commands, platform::Files& files,
                Background& background, const std::string& background_spec,
                const std::vector<zembral::DosFile>& pictures) {
  using namespace zembral;
  Grid grid;
  RgbaImage canvas(background.Width(), background.Height());
  bool canvas_painted = false;
  QuantiseOptions quantise;
  quantise.budget = BudgetFrom(files.EnvironmentValue(kBudgetVariable));
  for (const Command& command : commands.commands) {
    switch (command.kind) {
      case CommandKind::kArrange:
        grid = command.grid;
        quantise.parts = grid;
        break;
      case CommandKind::kRedraw:
        if (grid.Cells() == 0) return Fail(1, "REDRAW before a layout command");
        canvas_painted = true;
        quantise.fixed_colours = MarkColours(
            ArrangePictures(canvas, grid, pictures, [&] { background.PaintOnto(canvas); }));
        break;
      case CommandKind::kWrite: {
        if (!canvas_painted) background.PaintOnto(canvas);
        canvas_painted = true;
        if (background.Failed())
          return Fail(2, "background " + background_spec + " cannot be read");
        // Over an earlier output whatever the case of its name, so the door finds this one.
        std::filesystem::path output = files.HostPath(platform::kConverterOutput);
        std::string error;
        if (!WriteGif(canvas, quantise, output.empty() ? platform::kConverterOutput : output,
                      error)) {
          return Fail(3, error);
        }
        break;
      }
      case CommandKind::kEsc:
        return 0;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Asked by whoever installs it; the door never passes it, so standard output is free here.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "zembral " << TORBAN_VERSION << '\n';
    return 0;
  }
  if (argc < 3) {
    return Fail(1, "usage: zembral PICTURES... BACKGROUND   (" + std::string(kBudgetVariable) +
                       "=KB: the preview's largest size, " + std::to_string(kSmallestBudgetKb) +
                       " to 100, default 100)");
  }
  // One heap for every thread: what the decoding threads free is then there for the palette
  // work after them, which otherwise takes new memory in heaps of its threads' own (a fifth
  // of the peak on 29 pictures). Threads here allocate seldom, so sharing costs nothing.
  mallopt(M_ARENA_MAX, 1);
  std::unique_ptr<platform::Files> files = platform::StandaloneFiles();
  zembral::CommandList commands;
  if (int failed = ReadCommands(*files, commands)) return failed;

  const std::string background_spec = argv[argc - 1];
  std::filesystem::path background_path;
  if (!zembral::ResolveDosFile(*files, background_spec, background_path)) {
    return Fail(2, "background " + background_spec + " not found");
  }
  Background background(background_path);
  if (!background.Readable()) return Fail(2, "background " + background_spec + " cannot be read");
  return RunCommands(commands, *files, background, background_spec,
                     PicturesFrom(*files, argc - 2, argv + 1));
}
