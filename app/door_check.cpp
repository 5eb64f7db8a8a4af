// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/door_check.h"

#include <algorithm>
#include <string_view>

#include "app/catalogue.h"
#include "app/notices.h"
#include "app/work_paths.h"
#include "door/drop_files.h"
#include "door/external_programs.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "platform/converter_contract.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace app {

namespace {

// Tries out a door installation with the door's own reading code and returns a list of findings,
// each either in order or in need of a fix. CheckDoor works out which configuration applies, looks
// at its raw lines for what would be cut, then loads it with ReadConfigurationFile so that the
// later checks see the same AreaTable, FileTable, commands and LogPath as the door. Checks that
// depend on those globals run only after that load. The transfer programs and the arranger are
// tried in a scratch directory, made beforehand and purged afterwards. The checks share one
// Report, which keeps the findings in the order they were made.
constexpr std::size_t kLineLength = 80;  // what the door reads of a configuration line
constexpr std::size_t kWholeLine = 255;  // what the check reads, to see what the door cuts
constexpr std::size_t kNameLength = 12;  // a list file's picture name
constexpr int kPreviewPictures = 3;      // the arranger's trial: the smallest layout
constexpr std::size_t kNamesShown = 5;   // missing names listed before "and N more"

platform::Files& Dos() {
  return *platform::TheMachine().files;
}

// The path as the sysop knows it on the host.
std::string Host(std::string_view dos_path) {
  const std::string host = Dos().HostPath(dos_path);
  // Where no host path is given, the DOS path itself is shown, so a message still names something.
  return host.empty() ? std::string(dos_path) : host;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Collects findings in call order. Take moves the list out, so it belongs at the very end, after
// the last Ok or Fix.
class Report {
 public:
  void Ok(std::string text) { findings_.push_back({true, std::move(text)}); }
  void Fix(std::string text) { findings_.push_back({false, std::move(text)}); }
  std::vector<CheckFinding> Take() { return std::move(findings_); }

 private:
  std::vector<CheckFinding> findings_;
};

// An area line of the configuration as written, and where it stands.
struct AreaLine {
  // Counts from 1 over all lines of the file, header included, so the sysop can find the line in
  // an editor.
  int number = 0;
  char kind = '@';
  std::string path;  // the text after "|", as far as the door reads it
};

std::vector<std::string> WholeLines(std::string_view name) {
  std::vector<std::string> lines;
  door::TextFile file;
  // A file that cannot be opened gives no lines, just as an empty one does. Callers that must tell
  // the two apart ask door::ReadableFile first.
  if (!door::OpenText(file, name, 'R', platform::kOpenReadDenyNone)) return lines;
  std::string line;
  while (door::ReadLine(file, line, kWholeLine)) lines.push_back(line);
  door::CloseText(file);
  return lines;
}

// Lines the door would cut, and the area lines in their order.
std::vector<AreaLine> ReadAreaLines(const std::string& config, Report& report) {
  const std::vector<std::string> lines = WholeLines(config);
  std::vector<AreaLine> areas;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    // The rest of the loop judges this cut text, not the whole line, so that kind and path agree
    // with what the door takes from the same line.
    const std::string read = lines[i].substr(0, kLineLength);
    if (lines[i].size() > kLineLength) {
      report.Fix(Host(config) + " line " + std::to_string(number) + " has " +
                 std::to_string(lines[i].size()) + " characters; the door reads the first 80 (" +
                 Quoted(read) + "): shorten it, e.g. with a shorter path or a link");
    }
    // Indexes 0 to 3 are the three header lines and the protocol driver, so even an "@" in the
    // first column there does not make an area. The order of the lines kept is the order of the
    // areas: element a - 1 belongs to AreaTable[a].
    if (i < 4 || read.empty() || (read[0] != '@' && read[0] != '*')) continue;
    const std::size_t bar = read.find('|');
    areas.push_back({number, read[0], bar == std::string::npos ? read : read.substr(bar + 1)});
  }
  if (lines.size() < 4)
    report.Fix(Host(config) + " has " + std::to_string(lines.size()) +
               " lines: lines 1-3 are a header and line 4 the protocol driver, areas follow");
  if (areas.size() > static_cast<std::size_t>(MaxAreas))
    report.Fix(Host(config) + " has " + std::to_string(areas.size()) +
               " area lines; the door reads the first 30: merge areas");
  return areas;
}

std::string DirectoryWithoutBackslash(std::string_view dir) {
  // "C:\PICS\" becomes "C:\PICS", but "C:\" keeps its backslash, since without it the text would
  // no longer name the root.
  if (dir.size() > 3 && dir.back() == '\\') dir.remove_suffix(1);
  return std::string(dir);
}

platform::DosStatus DirectoryThere(std::string_view dir) {
  const std::string path = DirectoryWithoutBackslash(dir);
  // A root has no directory entry of its own whose attributes could be read, so it passes without
  // a test.
  if (path.size() <= 3) return {};  // a drive's root
  // A missing last part is reported as file not found. It is turned into path not found, because
  // the name asked for is meant to be a directory and the explanation should say so.
  const platform::DosResult<uint8_t> attributes = door::AttributesOf(path);
  if (attributes.Error() == platform::kDosFileNotFound)  // the last part is the directory
    return platform::DosError{platform::kDosPathNotFound,
                              Dos().Explain(path, platform::kDosPathNotFound)};
  // The name may exist and still be an ordinary file; the directory attribute decides.
  if ((DOS_TRY(attributes) & platform::kAttrDirectory) == 0)
    return platform::DosError{platform::kDosPathNotFound, Host(path) + ": not a directory"};
  return {};
}

// Seven names give the first five, separated by commas, and then " and 2 more".
std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
    text += (i ? ", " : "") + names[i];
  if (names.size() > kNamesShown)
    text += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return text;
}

void CheckListNames(int a, const AreaLine& line, Report& report) {
  const AreaRecord& area = AreaTable[a];
  std::vector<std::string> missing;
  // The names tested are those in the catalogue, already cut to 12 characters. A longer name in
  // the list can therefore turn up both as cut and as missing. For an empty area last is below
  // first and the loop does not run.
  for (int i = area.first; i <= area.last; ++i) {
    if (FileTable[i] != nullptr && !door::FileExists(area.path.str() + FileTable[i]->name.str()))
      missing.push_back(Quoted(FileTable[i]->name.str()));
  }
  // The list is read again from line.path, since area.path now holds the directory named inside
  // it. Only this raw reading shows the names at their full length.
  const std::vector<std::string> lines = WholeLines(line.path);
  std::vector<std::string> cut;
  // Starts at 1 because the first line of a list is the directory, not a picture name.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].size() > kNameLength) cut.push_back(Quoted(lines[i]));
  }
  const std::string where =
      "area " + std::to_string(a) + " " + Quoted(area.name.str()) + ": the list " + Host(line.path);
  if (!cut.empty())
    report.Fix(where + " has names longer than 12 characters, which the door cuts: " +
               NameList(cut) + ": use the 8.3 names");
  if (!missing.empty())
    report.Fix(where + " names " + std::to_string(missing.size()) + " pictures not in " +
               Host(area.path.str()) + ": " + NameList(missing) + ": correct the list");
}

void CheckAreas(const std::string& config, const std::vector<AreaLine>& lines, Report& report) {
  // Without areas the loop below would report nothing at all, so the empty case gets its own
  // finding.
  if (AreaCount == 0) {
    report.Fix(Host(config) + " lists no picture areas: add a line @Name|/path/to/pictures");
    return;
  }
  // Both bounds are needed: lines can hold more area lines than the table takes, and it comes from
  // a separate reading of the file.
  for (int a = 1; a <= AreaCount && a <= static_cast<int>(lines.size()); ++a) {
    const AreaRecord& area = AreaTable[a];
    const AreaLine& line = lines[static_cast<std::size_t>(a - 1)];
    const std::string what = "area " + std::to_string(a) + " " + Quoted(area.name.str()) +
                             " (line " + std::to_string(line.number) + ")";
    // The list file is tested before the directory. If it could not be read, area.path still holds
    // the list's path, and the directory test would complain about the wrong thing.
    if (line.kind == '*') {
      const platform::DosStatus list = door::ReadableFile(line.path);
      if (!list.Ok()) {
        report.Fix(what + ": its list file: " + list.Reason() + ": fix the path after \"|\"");
        continue;
      }
    }
    const platform::DosStatus dir = DirectoryThere(area.path.str());
    if (!dir.Ok()) {
      report.Fix(what + ": " + dir.Reason() + ": fix the " +
                 (line.kind == '*' ? "list's first line" : "path after \"|\""));
      continue;
    }
    // Both ends are included: first 41 and last 52 make 12 pictures. An empty area has last =
    // first - 1 and counts as 0. For a list area this counts the names listed, whether or not the
    // files are there, which is why CheckListNames follows.
    const int pictures = area.last >= area.first ? area.last - area.first + 1 : 0;
    if (pictures == 0) {
      report.Fix(what + ": no *.GIF pictures in " + Host(area.path.str()) +
                 ": put GIF pictures there, or fix the path");
    } else {
      report.Ok(what + ": " + std::to_string(pictures) + " pictures in " + Host(area.path.str()));
    }
    if (line.kind == '*') CheckListNames(a, line, report);
  }
}

// Runs a program with its output in a file (the sysop's terminal stays clean): the DOS
// error of the start, the exit code, and the first line it wrote.
struct QuietRun {
  uint16_t error = 0;
  uint16_t exit_code = 0;
  std::string first_line;
};

// Points standard output and standard error at the output file for the length of the run, then
// reads back its first line. The program is run even when the redirection could not be set up.
QuietRun RunQuietly(const std::string& program, const std::string& tail,
                    const std::string& output) {
  platform::DosMemory& memory = *platform::TheMachine().memory;
  platform::ProgramRunner& runner = *platform::TheMachine().runner;
  QuietRun run;
  uint16_t out = 0, saved_output = 0, saved_error = 0;
  // The copies of handles 1 and 2 are taken before either is pointed at the file, as they are the
  // way back afterwards. The chain stops at the first call that fails.
  const bool redirected = memory.CreateHandle(output, out) == platform::kDosOk &&
                          memory.Duplicate(1, saved_output) == platform::kDosOk &&
                          memory.Duplicate(2, saved_error) == platform::kDosOk &&
                          memory.ForceDuplicate(out, 1) == platform::kDosOk &&
                          memory.ForceDuplicate(out, 2) == platform::kDosOk;
  run.error = runner.Execute(program, tail);
  // Keeps the low byte, which holds the exit code, so that it can be compared with codes such as
  // 127.
  run.exit_code = runner.ReturnCode() & 0xFF;
  if (redirected) {
    (void)memory.ForceDuplicate(saved_output, 1);
    (void)memory.ForceDuplicate(saved_error, 2);
  }
  // A handle that was never obtained is still 0, and the test also keeps the standard handles 0 to
  // 2 from being closed. This comes before the file is read and erased.
  for (uint16_t handle : {out, saved_output, saved_error})
    if (handle > 2) (void)memory.CloseHandle(handle);
  const std::vector<std::string> lines = WholeLines(output);
  if (!lines.empty()) run.first_line = lines[0];
  // A program that wrote nothing, or a blank first line, is described by the runner's own error
  // text instead.
  if (run.first_line.empty()) run.first_line = runner.ErrorText();
  (void)door::EraseFile(output);
  return run;
}

std::string TransferLine(char key) {
  // A key without a command of its own falls back to the protocol driver line. The result is
  // trimmed, so that its first word is the program, and it is empty when neither was configured.
  const BoundedString<128>& command =
      key == 'X' ? XmodemCommand : (key == 'Y' ? YmodemCommand : ZmodemCommand);
  return Trim(command.empty() ? ProtocolDriver.str() : command.str());
}

void CheckTransfers(const std::string& config, const std::string& scratch, Report& report) {
  // Keys that share a program share one entry, so the program is run once: if X and Y both use sz,
  // the entry is "sz" with "#X #Y". A vector keeps the entries in key order for the report.
  std::vector<std::pair<std::string, std::string>> programs;  // program, the keys using it
  for (char key : {'X', 'Y', 'Z'}) {
    const std::string line = TransferLine(key);
    // The program is the first word. When there is no blank, find gives npos and substr takes the
    // whole line.
    const std::string program = line.substr(0, line.find(' '));
    auto known = std::find_if(programs.begin(), programs.end(),
                              [&](const auto& p) { return p.first == program; });
    if (known == programs.end()) {
      programs.emplace_back(program, std::string("#") + key);
    } else {
      known->second += std::string(" #") + key;
    }
  }
  for (const auto& [program, keys] : programs) {
    // Keys with neither a command nor a protocol driver meet here under the empty name and give a
    // single finding.
    if (program.empty()) {
      report.Fix(keys + ": no transfer command in " + Host(config) +
                 ": add a line such as \"#Z sz -q -b\" (lrzsz)");
      continue;
    }
    const std::string found = door::FindOnPath(program);
    const bool bare = program.find_first_of("\\/:") == std::string::npos;
    // A bare name that comes back unchanged and is no file in the current directory either was not
    // found. A name with a path in it skips this test, and the run below shows whether it can be
    // started.
    if (found == program && bare && !door::FileExists(program)) {
      report.Fix(keys + ": " + program +
                 " is not found along PATH: install it (for sz: "
                 "apt-get install lrzsz), or write its full path in " +
                 Host(config));
      continue;
    }
    const QuietRun run = RunQuietly(found, "--version", scratch + "VERSION.TXT");
    if (run.error != platform::kDosOk) {
      // By shell convention 126 means found but not executable and 127 means not found. Any other
      // exit code counts as running, so a program that rejects --version still passes.
      report.Fix(keys + ": " + Dos().Explain(found, run.error) +
                 ": make it a program this user may run");
    } else if (run.exit_code == 126 || run.exit_code == 127) {
      report.Fix(keys + ": " + Host(found) + " does not run (" + run.first_line +
                 "): reinstall it");
    } else {
      report.Ok(keys + ": " + Host(found) + " runs" +
                (run.first_line.empty() ? "" : " (" + run.first_line + ")"));
    }
  }
}

// Copies up to three catalogued pictures into the scratch directory: how many.
int CopySamplePictures(const std::string& scratch, int& from_area) {
  int copied = 0;
  // Samples may come from several areas: the search goes on until three are copied or the
  // catalogue ends, and a picture that cannot be copied is passed over.
  for (int a = 1; a <= AreaCount && copied < kPreviewPictures; ++a) {
    const AreaRecord& area = AreaTable[a];
    for (int i = area.first; i <= area.last && copied < kPreviewPictures; ++i) {
      const FileEntry* entry = FileTable[i];
      // The name is also used as the target within the scratch directory, so one containing a path
      // or a drive cannot serve.
      if (entry == nullptr || entry->name.str().find_first_of("\\/:") != std::string::npos)
        continue;
      if (!door::CopyFile(area.path.str() + entry->name.str(), scratch + entry->name.str()))
        continue;
      // Notes the area of the first picture copied. It stays untouched when none is copied, so the
      // caller must look at the count first.
      if (copied++ == 0) from_area = a;
    }
  }
  return copied;
}

bool WriteTrialCommands(const std::string& path) {
  door::TextFile file;
  if (!door::OpenText(file, path, 'W', platform::kOpenReadWriteDenyNone)) return false;
  // The order is the order in which the arranger is given its commands. Writing stops at the first
  // line that fails.
  const bool written = door::WriteLine(file, "2ARRANGE") && door::WriteLine(file, "REDRAW") &&
                       door::WriteLine(file, "WRITE") && door::WriteLine(file, "ESC");
  // The close stands first so that it happens even when a write failed. Both results count,
  // because a failed close may mean that the text did not reach the disk.
  return door::CloseText(file) && written;
}

void CheckArranger(const std::string& scratch, Report& report) {
  int area = 0;
  const int copied = CopySamplePictures(scratch, area);
  const std::string arranger = ProgramDirectory() + platform::kConverterProgram;
  // Without a single sample there is nothing to arrange, so the arranger is reported as untried
  // and not as broken.
  if (copied == 0) {
    report.Fix("arranger " + Host(arranger) + ": not tried, no area has a picture it could copy");
    return;
  }
  if (!WriteTrialCommands(scratch + platform::kConverterCommandFile)) {
    report.Fix("arranger: cannot write its command file in " + Host(scratch));
    return;
  }
  std::string before;
  (void)Dos().CurrentDirectory(0, before);
  // The current directory comes without drive and leading backslash. Both are put back here, so
  // that the return below does not depend on where the process stands by then.
  const std::string home =
      std::string(1, static_cast<char>('A' + Dos().CurrentDrive())) + ":\\" + before;
  // The arranger is started from within the scratch directory. Its output is looked for there by a
  // bare name, so the checks on it must come before the change back to home.
  if (!door::ChangeDirectory(scratch)) {
    report.Fix("arranger: cannot enter " + Host(scratch));
    return;
  }
  platform::ProgramRunner& runner = *platform::TheMachine().runner;
  const uint16_t error = runner.Execute(arranger, platform::kConverterArguments);
  const uint16_t code = runner.ReturnCode() & 0xFF;
  // Code and text are fetched right after the run, before other calls are made.
  const std::string said = runner.ErrorText();
  const bool made = door::FileExists(platform::kConverterOutput);
  const uint32_t size = made ? door::FileSizeOf(platform::kConverterOutput) : 0;
  (void)door::ChangeDirectory(home);
  const std::string trial = "arranger " + Host(arranger) + ": a preview of " +
                            std::to_string(copied) + " pictures of area " + std::to_string(area);
  if (error != platform::kDosOk) {
    report.Fix(trial + " did not start: " + Dos().Explain(arranger, error) +
               ": copy zembral into the door directory (torban-setup does)");
  } else if (code != 0 || !made) {
    // An exit code of 0 is not enough: the output file must exist as well.
    report.Fix(trial + " failed (exit code " + std::to_string(code) +
               (said.empty() ? "" : ": " + said) + ")");
  } else {
    // Rounded up to whole kilobytes: 1025 bytes give 2048 / 1024 = 2 KB, and a file of 1 byte
    // shows as 1 KB, not 0.
    report.Ok(trial + ": " + std::to_string((size + 1023) / 1024) + " KB");
  }
}

void CheckBackground(Report& report) {
  const std::string background = ProgramDirectory() + "TORBAN.GIF";
  const platform::DosStatus readable = door::ReadableFile(background);
  if (!readable.Ok()) {
    report.Fix("background: " + readable.Reason() +
               ": every preview is drawn on it; torban-setup puts one there");
    return;
  }
  door::BlockFile file;
  char magic[6] = {};
  // With a record size of 1, BlockRead counts bytes, so a file shorter than the six-byte signature
  // fails here.
  const bool read = door::OpenFile(file, background, 'R', 1, platform::kOpenReadDenyNone) &&
                    door::BlockRead(file, magic, sizeof magic) == 6;
  // The file is closed before the verdict, as the paths below return early. The handle is negative
  // when the open failed.
  if (file.handle >= 0) (void)door::CloseFile(file);
  // The first four characters are common to both GIF signatures, GIF87a and GIF89a.
  if (!read || std::string_view(magic, 4) != "GIF8") {
    report.Fix("background " + Host(background) + " is not a GIF picture: put a GIF there");
    return;
  }
  report.Ok("background " + Host(background));
}

// The door makes its work directories in its own directory: making one here shows it can.
bool CheckDoorDirectory(const std::string& scratch, Report& report) {
  // On success the directory stays, because the trials use it next. Removing it is left to
  // CheckDoor.
  const platform::DosStatus made = door::MakeDirectoryResult(scratch);
  if (!made.Ok()) {
    report.Fix("door directory " + Host(ProgramDirectory()) + " takes no work directory (" +
               made.Reason() + "): make it the BBS user's (torban-setup --user USER DIR)");
    return false;
  }
  report.Ok("door directory " + Host(ProgramDirectory()) + " is writable by this user");
  return true;
}

void CheckLog(Report& report) {
  // No log is a valid choice, so this is reported as in order.
  if (LogPath.empty()) {
    report.Ok("log: none (an empty $ line)");
    return;
  }
  const std::string& log = LogPath.str();
  if (!door::FileExists(log)) {
    // The door makes the log at its first line: its directory must take a new entry.
    const std::string probe =
        door::DirectoryOf(log) + "$C$" + std::to_string(door::ClockSeconds()) + ".LOG";
    // A directory is made as the probe in place of the log itself, so the check leaves no empty
    // log behind. It is removed again as soon as it has served.
    const platform::DosStatus made = door::MakeDirectoryResult(probe);
    if (!made.Ok()) {
      report.Fix("log " + Host(log) + " cannot be made (" + made.Reason() +
                 "): fix the $ line, or make the directory the BBS user's");
    } else {
      door::PurgeDirectory(probe);
      report.Ok("log " + Host(log) + " (made at the first session)");
    }
    return;
  }
  uint16_t handle = 0;
  // Opening for writing shows the permission without changing the log. Sharing is left open, so a
  // node that is writing to it at the moment need not get in the way.
  const uint16_t error = Dos().Open(log, platform::kAccessWrite | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk) {
    // The extended error belongs to the last call that failed, so it is read before anything else
    // calls DOS.
    const uint16_t why = Dos().ExtendedError();
    report.Fix("log " + Dos().Explain(log, why) + ": make it the BBS user's");
    return;
  }
  (void)Dos().Close(handle);
  report.Ok("log " + Host(log) + " is writable");
}

void CheckLeftovers(Report& report) {
  std::vector<std::string> names;
  platform::FindData found;
  for (uint16_t error =
           Dos().FindFirst(ProgramDirectory() + "$T$*.WRK", platform::kFindEveryEntry, found);
       error == platform::kDosOk; error = Dos().FindNext(found)) {
    names.push_back(found.name);
  }
  // Silence is the good result here: without leftovers no finding is added.
  if (names.empty()) return;
  report.Fix(std::to_string(names.size()) +
             (names.size() == 1 ? " work directory in " : " work directories in ") +
             Host(ProgramDirectory()) + " (" + NameList(names) +
             "): left by runs that were killed, or held by nodes in "
             "the door now; remove them when no node is in the door");
}

void CheckDropFile(const std::string& path, Report& report) {
  const platform::DosStatus readable = door::ReadableFile(path);
  if (!readable.Ok()) {
    report.Fix("drop file " + readable.Reason());
    return;
  }
  // The kind is judged by the upper-case form of the path, and the reader is given that same form.
  const door::DropFileKind kind = door::DropFileKindOf(door::UpperCase(path));
  const platform::DosResult<door::DropFile> read =
      door::ReadDropFileOfKind(kind, door::UpperCase(path));
  if (!read.Ok()) {
    // Some failures carry no explanation of their own; the general words for the error code then
    // stand in.
    report.Fix("drop file " + Host(path) + ": " +
               (read.Reason().empty() ? platform::DosErrorWords(read.Error()) : read.Reason()));
    return;
  }
  const door::DropFile& drop = read.Value();
  std::string text = "drop file " + Host(path) + ": ";
  text += drop.Name ? Quoted(drop.Name->user) : std::string("no caller name");
  // A drop file without a speed is treated like speed 0, a local session.
  const int32_t speed = drop.BaudRate.value_or(0);
  if (speed == 0) {
    text += ", a local session (the sysop at the keyboard)";
  } else {
    // The port index counts from 0, so index 0 is shown as COM1. A missing index is shown as COM1
    // too.
    text += ", a caller at " + std::to_string(speed) + " bps on COM" +
            std::to_string(drop.PortIndex.value_or(0) + 1);
    if (drop.Line && drop.Line->handle >= 0)
      text +=
          " (handle " + std::to_string(drop.Line->handle) + (drop.Line->telnet ? ", telnet)" : ")");
  }
  // The time is mentioned only when the drop file gave one, so that a missing value is not taken
  // for 0 minutes.
  if (drop.MinutesLeft) text += ", " + std::to_string(*drop.MinutesLeft) + " minutes left";
  report.Ok(text);
}

}  // namespace

std::vector<CheckFinding> CheckDoor(const std::vector<std::string>& words) {
  Report report;
  std::string drop_file;
  // The first place is held for the drop file, as on the door's own command line. The single word
  // MY.CFG thus becomes the second parameter, where ChooseConfigurationFile looks for it.
  std::vector<std::string> parameters{"DROPFILE"};
  for (const std::string& word : words) {
    // A drop file is known by its name, wherever it stands among the words. When several are
    // given, the last one is checked.
    if (door::DropFileKindOf(door::UpperCase(word)) != door::DropFileKind::Unknown) {
      drop_file = word;
    } else {
      parameters.push_back(word);
    }
  }
  const std::string config = ConfigurationInUse(parameters);
  // Tested beforehand because ReadConfigurationFile ends the session when it cannot open the file,
  // and the report would then be lost.
  const platform::DosStatus readable = door::ReadableFile(config);
  if (!readable.Ok()) {
    report.Fix("configuration: " + readable.Reason() +
               ": start the door in its directory, or name the file (torban DROPFILE CFGFILE)");
  } else {
    report.Ok("configuration " + Host(config) + " (the one the door reads when started here)");
    // The raw lines must be at hand before CheckAreas, which pairs them with the areas loaded by
    // the next call.
    const std::vector<AreaLine> lines = ReadAreaLines(config, report);
    ReadConfigurationFile(config);
    CheckAreas(config, lines, report);
  }
  CheckBackground(report);
  // The clock in the name keeps it apart from earlier runs. The trailing backslash lets file names
  // be appended directly; it is taken off where the directory itself is made or purged.
  const std::string scratch =
      ProgramDirectory() + "$C$" + std::to_string(door::ClockSeconds()) + ".WRK\\";
  if (CheckDoorDirectory(DirectoryWithoutBackslash(scratch), report)) {
    if (readable.Ok()) {
      CheckTransfers(config, scratch, report);
      CheckArranger(scratch, report);
    }
    // Everything the trials left, samples and command file included, goes here, after both have
    // finished.
    door::PurgeDirectory(DirectoryWithoutBackslash(scratch));
  } else if (readable.Ok()) {
    report.Fix(
        "transfer programs and arranger not tried: they need a scratch directory in the "
        "door directory");
  }
  // LogPath is set by reading the configuration, so without one there is nothing to judge.
  if (readable.Ok()) CheckLog(report);
  CheckLeftovers(report);
  if (!drop_file.empty()) CheckDropFile(drop_file, report);
  return report.Take();
}

}  // namespace app
