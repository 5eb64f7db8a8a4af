// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview.h"

#include <cstdint>
#include <string>

#include "app/catalogue.h"
#include "app/notices.h"
#include "app/screen_view.h"
#include "app/tag_list.h"
#include "app/work_paths.h"
#include "door/colours.h"
#include "door/external_programs.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session.h"
#include "exec/program_search.h"
#include "platform/converter_contract.h"
#include "platform/files.h"

namespace app {

uint8_t PreviewCounter = 0;

namespace {

constexpr uint32_t kPictureMegabytes = 64;
constexpr int32_t kMostPictureMegabytes = 4095;  // a limit in bytes fits 32 bits

// A list file may name a picture with a path of its own; such a name must never become a
// destination inside the work directory.
bool IsPlainName(std::string_view name) {
  return name.find_first_of("\\/:") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

const char* LayoutCommand() {
  switch (TagList.TagCapacity) {
    case 3:
      return "2ARRANGE";
    case 8:
      return "3ARRANGE";
    default:
      return "4ARRANGE";
  }
}

// Kilobytes right-aligned in four columns. NumText takes 16 bits, and 29 large pictures can
// pass 64 MB together, which must not show as a few kilobytes.
std::string KilobyteText(uint32_t bytes) {
  const std::string digits = std::to_string(bytes / 1024);
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, ' ') + digits;
}

bool WriteCommandFile() {
  door::TextFile file;
  if (!door::OpenText(file, platform::kConverterCommandFile, 'W', platform::kOpenReadWriteDenyNone))
    return false;
  bool written = door::WriteLine(file, LayoutCommand()) && door::WriteLine(file, "REDRAW") &&
                 door::WriteLine(file, "WRITE") && door::WriteLine(file, "ESC");
  return door::CloseText(file) && written;
}

// The largest picture the door copies, in bytes: far above any real GIF, so that a huge
// file is refused before it fills the work disk.
uint32_t PictureLimit() {
  const int32_t megabytes = door::DecValue(exec::GetEnvValue("TORBAN_PICTURE_LIMIT"));
  if (megabytes <= 0 || megabytes > kMostPictureMegabytes) return kPictureMegabytes << 20;
  return static_cast<uint32_t>(megabytes) << 20;
}

// Why a picture was not copied, as the caller and the log are told.
const char* RefusalOf(door::CopyResult result) {
  switch (result) {
    case door::CopyResult::NotAFile:
      return "is not a picture file";
    case door::CopyResult::TooLarge:
      return "is too large";
    case door::CopyResult::NoRoom:
      return "does not fit on the work disk";
    default:
      return "could not be copied";
  }
}

// Copies the tagged pictures into the work directory; the bytes copied, at least 1. A
// picture that is refused or fails stays as an empty file of its name, which the arranger
// shows as a marked cell, as it does a picture it cannot read; the caller is told.
uint32_t CopyTaggedPictures() {
  const uint32_t limit = PictureLimit();
  uint32_t total = 0;
  for (int k = 0; k < TagList.TagCount; ++k) {
    const FileEntry* entry = FileTable[TagList.entries[k]];
    if (entry == nullptr) continue;
    const std::string name = entry->name.str();
    LogEvent(" + " + name);
    ShowNotice("Reading \"" + name + "\"");
    if (!IsPlainName(name)) continue;
    const door::CopyResult copied =
        door::CopyFileWithin(AreaTable[entry->area].path.str() + name, name, limit);
    if (copied == door::CopyResult::Copied) {
      total += door::FileSizeOf(name);
      continue;
    }
    const std::string refusal = RefusalOf(copied);
    ShowNotice("\"" + name + "\" " + refusal + ", its place is marked");
    LogEvent(" ! " + name + " " + refusal);
    (void)door::CreateEmptyFile(name);  // a disk that takes not even that leaves the cell empty
  }
  return total == 0 ? 1 : total;
}

std::string TransferCommand(char key) {
  std::string line;
  switch (key) {
    case 'X':
      line = XmodemCommand.str();
      break;
    case 'Y':
      line = YmodemCommand.str();
      break;
    default:
      line = ZmodemCommand.str();
      break;
  }
  const char letter = key == 'Y' ? 'b' : static_cast<char>(key - 'A' + 'a');
  if (line.empty()) {
    line = ProtocolDriver.str();
    if (exec::GetEnvValue("DSZPORT").empty()) {
      line += " port ";
      line += static_cast<char>('1' + door::DoorSession.PortIndex);
    }
    line += " s";
    line += letter;
  }
  return Trim(line);
}

// Sends the preview, or shows it on a sixel terminal; false when it was shown on screen (the
// caller has just pressed a key to leave it).
bool RemoteDelivery(const std::string& name) {
  bool offer_view = door::DoorSession.CallerSixel;
  ShowNotice("Select your download protocol (X)modem, (Y)modem, (Z)modem or (A)bort");
  if (offer_view) ShowNotice("or (V)iew the preview on your screen");
  char key = 0;
  while (key != 'X' && key != 'Y' && key != 'Z' && key != 'A') {
    key = static_cast<char>(door::UpperCase(std::string(1, static_cast<char>(door::GetKey())))[0]);
    if (key != 'V' || !offer_view) continue;
    if (ViewPreviewOnScreen(name)) {
      LogEvent(" ! Viewed on screen");
      return false;
    }
    offer_view = false;
    ShowNotice("The preview cannot be shown on screen");
    LogEvent(" ! Error viewing on screen");
    ShowNotice("Select your download protocol (X)modem, (Y)modem, (Z)modem or (A)bort");
  }
  if (key == 'A') {
    ShowNotice("Transfer aborted");
    LogEvent(" ! Download aborted");
    return true;
  }
  ShowNotice(std::string(1, key) + "modem selected");
  ShowNotice("Prepare to receive now, or press Ctrl-X to abort.");
  std::string line = TransferCommand(key);
  door::ExpandMacros(line);
  line = AddPreviewPath(line, door::AddBackslash(WorkDirectory.str()) + name);
  line = door::FindOnPath(line);
  if (line.size() > 255) line.resize(255);
  const uint16_t transfer = door::RunProgram(line);
  if (transfer == 0) {
    TagList.TagCount = 0;
    LogEvent(" ! Download completed");
    ShowTitle();
    door::NewLines(2);
    ShowNotice("Transfer completed");
  } else {
    LogEvent(" ! Error in download");
    LogEvent(" ! " + door::ProgramFailureReason(line, transfer));
    ShowTitle();
    door::NewLines(2);
    ShowNotice("Error in transfer");
  }
  door::FlushOutput();
  door::PurgeInput();
  door::Pause(2);
  return true;
}

void LocalDelivery(const std::string& name) {
  ShowNotice("Local download");
  door::Print("   Destination directory: ");
  std::string dir = door::InputLine(40, door::kWhite);
  door::NewLines(1);
  if (dir.empty()) {
    ShowNotice("Download aborted");
    LogEvent(" ! Local transfer aborted");
    return;
  }
  if (dir.back() != '\\') dir += '\\';
  const platform::DosStatus there = door::ExistingDirectory(dir);
  if (there.Ok() && door::CopyFile(name, dir + name)) {
    ShowNotice("Move completed");
    LogEvent(" ! Local transfer completed");
    TagList.TagCount = 0;
    return;
  }
  // The sysop typed the directory, so the sysop is told why, on the screen and in the log.
  const std::string why = there.Ok() ? dir + name + ": could not be written" : there.Reason();
  ShowNotice("Move failed");
  door::PrintLine("   " + why);
  LogEvent(" ! Local transfer failed");
  LogEvent(" ! " + why);
}

void WaitForKey() {
  door::NewLines(1);
  ShowNotice("Press any key to continue");
  door::GetKey();
}

}  // namespace

std::string AddPreviewPath(std::string_view line, std::string_view path) {
  const std::size_t at = door::UpperCase(line).find("*F");
  if (at == std::string::npos) return std::string(line) + " " + std::string(path);
  std::string result(line);
  result.replace(at, 2, path);
  return result;
}

uint32_t EstimateTransferSeconds(uint32_t size) {
  const int32_t baud = door::DoorSession.BaudRate;
  if (baud <= 0) return 0;
  const int64_t factor = baud >= 9600 ? 1100 : 950;
  int64_t per_second = factor * baud / 10000;
  // At 10 bits per second or less the formula gives no rate at all; count one character a
  // second rather than dividing by zero.
  if (per_second < 1) per_second = 1;
  return static_cast<uint32_t>(size / per_second);
}

void DownloadPreview() {
  ShowTitle();
  // The work directory stays the run's own from start-up to exit: emptied here, never
  // removed and made again, so that no node starting meanwhile can take its name.
  if (!door::EmptyDirectory(WorkDirectory.str())) {
    // Gone: it is the run's again only if making it succeeds. A name another node has taken
    // meanwhile is never removed at exit.
    if (!door::MakeOwnDirectory(WorkDirectory.str()).Ok()) WorkDirectory = "";
  }
  if (WorkDirectory.empty() || !door::ChangeDirectory(WorkDirectory.str())) {
    door::PrintLine("Internal work directory error");
    LogEvent(" ! Error in work directory creation");
    door::Pause(2);
    door::EndSession();
  }

  const uint32_t total = CopyTaggedPictures();
  ShowNotice("Creating preview graphic file");
  door::NewLines(1);
  ShowNotice("Original files size: " + KilobyteText(total) + "k (" +
             door::NumText(TagList.TagCount, 0) + " files)");
  door::SetColour(door::kWhite);
  door::Print(" \xFE ");
  door::SetColour(door::kYellow);
  door::Print("Working...\r");

  if (!WriteCommandFile()) {
    ShowNotice("Could not write command file, report to sysop");
    door::GetKey();
    return;
  }
  const std::string converter_line =
      ProgramDirectory() + platform::kConverterProgram + " " + platform::kConverterArguments;
  const uint16_t converter = door::RunProgram(converter_line);
  if (converter != 0 || !door::FileExists(platform::kConverterOutput)) {
    ShowNotice("Error running converter, report to sysop");
    LogEvent(" ! Error running converter");
    LogEvent(" ! " + (converter != 0 ? door::ProgramFailureReason(converter_line, converter)
                                     : std::string(platform::kConverterProgram) + " wrote no " +
                                           platform::kConverterOutput));
    WaitForKey();
    return;
  }

  const uint32_t size = door::FileSizeOf(platform::kConverterOutput);
  int64_t saving = 100 - (static_cast<int64_t>(size) * 100) / total;
  if (saving < 0 || saving > 100) saving = 0;
  ShowNotice("    Previewing size: " + KilobyteText(size) + "k (Saving " +
             door::NumText(static_cast<uint16_t>(saving), 0) + "%)");
  const uint32_t seconds = EstimateTransferSeconds(size);
  ShowNotice("   Downloading time: " + door::NumText(static_cast<uint16_t>(seconds / 60), -2) +
             ":" + door::NumText(static_cast<uint16_t>(seconds % 60), 2) + " (Approximate)");

  if (door::DoorSession.MinutesLeft < seconds / 60) {
    ShowNotice("Sorry, you do not have enough time to download this preview.");
    door::NewLines(1);
    ShowNotice("Press any key to continue");
    door::GetKey();
    return;
  }

  PreviewCounter = PreviewCounter + 1 > 99 ? 1 : PreviewCounter + 1;
  // A preview that cannot take its numbered name goes out under the converter's own.
  std::string name = "TORBAN" + door::NumText(PreviewCounter, 2) + ".GIF";
  if (!door::RenameFile(platform::kConverterOutput, name)) name = platform::kConverterOutput;
  door::NewLines(1);
  if (door::FileExists(name)) door::EraseAllBut(name);

  if (door::DoorSession.BaudRate > 0) {
    if (!RemoteDelivery(name)) return;  // viewed on screen: straight back to the browser
  } else {
    LocalDelivery(name);
  }
  WaitForKey();
}

}  // namespace app
