// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/execute_host.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/console.h"
#include "platform/host/child_error_output.h"
#include "platform/host/child_wait.h"
#include "platform/host/console_terminal.h"
#include "platform/host/line_relay.h"
#include "platform/host/serial_stream_table.h"
#include "platform/host/terminal.h"
#include "platform/machine.h"

extern char** environ;

namespace platform::host {

namespace {

// The least a program needs to be loaded at all (64 KB, a .COM file's segment).
constexpr uint16_t kChildMinimumParagraphs = 0x1000;

uint16_t DosErrorOfExec(int error) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case ENOMEM:
    case E2BIG:
      return 8;
    case ENOEXEC:
      return 11;  // invalid format
    default:
      return kDosAccessDenied;
  }
}

bool IsDosAbsolutePath(std::string_view word) {
  return word.size() >= 3 && ((word[0] | 0x20) >= 'a' && (word[0] | 0x20) <= 'z') &&
         word[1] == ':' && word[2] == '\\';
}

// DOS gives a child its environment copy and the largest free block; the child's load
// writes over that block. A test of the swap sees this as the memory the child used.
class ChildMemory {
 public:
  explicit ChildMemory(DosMemory& memory) : memory_(memory) {}
  uint16_t Load() {
    uint16_t largest = 0;
    (void)memory_.Allocate(0xFFFF, largest);  // always refused: it tells the largest block
    if (largest < kChildMinimumParagraphs) return 8;
    if (memory_.Allocate(largest, block_) != 0) return 8;
    memory_.WriteWord(Linear(uint16_t(block_ - 1), 1), block_);  // the child's own prefix
    const std::vector<uint8_t> image(std::size_t(largest) * 16, 0xF6);
    memory_.Write(Linear(block_, 0), image.data(), image.size());
    return 0;
  }
  ~ChildMemory() {
    if (block_ != 0) (void)memory_.Free(block_);  // the child's own block, ours to free
  }

 private:
  DosMemory& memory_;
  uint16_t block_ = 0;
};

// A child whose standard streams include the sysop's terminal gets that terminal as it was
// found (cooked, main screen) while it runs.
bool SharesTerminal(const int streams[3]) {
  Terminal& terminal = Terminal::Instance();
  struct stat own {};
  if (!terminal.active() || fstat(terminal.input_fd(), &own) != 0) return false;
  for (int h = 0; h < 3; ++h) {
    struct stat info {};
    if (streams[h] >= 0 && fstat(streams[h], &info) == 0 && S_ISCHR(info.st_mode) &&
        info.st_rdev == own.st_rdev) {
      return true;
    }
  }
  return false;
}

// The controlling terminal when the door's process group is its foreground; -1 otherwise.
int ForegroundTerminal() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

// The terminal's foreground back to the door, asked from the background.
void TakeForeground(int fd) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(fd, getpgrp());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::vector<std::string> HostRunner::Words(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    if (i >= tail.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < tail.size() && (quoted || (tail[i] != ' ' && tail[i] != '\t')); ++i) {
      if (tail[i] == '"') {
        quoted = !quoted;
      } else {
        word += tail[i];
      }
    }
    words.push_back(word);
  }
  return words;
}

std::vector<std::string> HostRunner::Arguments(std::string_view tail) {
  std::vector<std::string> words = Words(tail);
  for (std::string& word : words) {
    if (!IsDosAbsolutePath(word)) continue;
    const std::string host = files_.HostPath(word);
    if (!host.empty()) word = host;
  }
  return words;
}

namespace {

// The host file of a program's DOS path, or the DOS error of why it cannot be run.
uint16_t ResolveProgram(Files& files, std::string_view program, std::string& host) {
  host = files.HostPath(program);
  if (host.empty()) return kDosPathNotFound;
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) {
    // DOS tells a missing directory from a missing file.
    const std::string parent = host.substr(0, host.find_last_of('/') + 1);
    struct stat dir {};
    if (errno == ENOENT && !parent.empty() && stat(parent.c_str(), &dir) != 0) {
      return kDosPathNotFound;
    }
    return DosErrorOfExec(errno);
  }
  if (S_ISDIR(info.st_mode)) return kDosAccessDenied;
  if (access(host.c_str(), X_OK) != 0) return kDosAccessDenied;
  return 0;
}

// The host directory of the door's current DOS directory: where the child starts.
std::string ChildDirectory(Files& files) {
  std::string directory;
  // The current drive always has a current directory; a failure would leave the root.
  (void)files.CurrentDirectory(0, directory);
  return files.HostPath(std::string(1, char('A' + files.CurrentDrive())) + ":\\" + directory);
}

// The child's standard streams, and the relay that serves the caller's line to it where the
// line is not the door's own standard input/output as it stands: the relay stands in for the
// standard input and output that are not redirected elsewhere.
struct ChildStreams {
  int fds[3] = {-1, -1, -1};
  SerialStream* relayed = nullptr;
  std::unique_ptr<LineRelay> relay;
  ChildErrorOutput error_output;
};

void ConnectStreams(HostMemory& memory, ChildStreams& streams) {
  for (uint16_t h = 0; h < 3; ++h) streams.fds[h] = memory.HostDescriptor(h);
  // What the child says on the door's own error output is kept for the log instead.
  if (streams.fds[2] == 2 && streams.error_output.Descriptor() >= 0) {
    streams.fds[2] = streams.error_output.Descriptor();
  }
  for (SerialStream* stream : OpenSerialStreams()) {
    if (!streams.relayed && stream->NeedsRelay()) streams.relayed = stream;
  }
  if (!streams.relayed || (streams.fds[0] != 0 && streams.fds[1] != 1)) return;
  streams.relay = std::make_unique<LineRelay>(*streams.relayed);
  if (!streams.relay->Open()) {
    streams.relay.reset();
    return;
  }
  for (int h = 0; h < 2; ++h) {
    if (streams.fds[h] == h) streams.fds[h] = streams.relay->ChildEnd();
  }
}

// The child's side of the fork: its own process group (the terminal's foreground where the
// door had it), default signals, its standard streams, its directory, then the program. A
// failed exec is reported through `report`, which a successful one closes.
[[noreturn]] void RunChild(const std::string& host, std::vector<char*>& argv, const int streams[3],
                           const std::string& cwd, int foreground, int report) {
  setpgid(0, 0);
  if (foreground >= 0) {
    signal(SIGTTOU, SIG_IGN);  // asked from what is still a background group
    tcsetpgrp(foreground, getpid());
  }
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGTTOU}) signal(sig, SIG_DFL);
  // Standard streams out of the way first, so that one can be the source of another.
  int high[3];
  for (int h = 0; h < 3; ++h) {
    high[h] = streams[h] >= 0 ? fcntl(streams[h], F_DUPFD, 100 + h) : -1;
  }
  for (int h = 0; h < 3; ++h) {
    if (high[h] >= 0) {
      dup2(high[h], h);
    } else {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, h);
      if (null > 2) close(null);
    }
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    // The directory went away; the child runs where the door was started.
  }
  // Nothing of the door but the standard streams and the report pipe reaches the child.
  if (report > 3) close_range(3, unsigned(report) - 1, 0);
  close_range(unsigned(report) + 1, ~0U, 0);
  execve(host.c_str(), argv.data(), environ);
  const int error = errno;
  ssize_t written = write(report, &error, sizeof error);
  (void)written;
  _exit(127);
}

// While the child runs the caller's lines are watched: a caller who leaves, the sysop's
// hang-up key, or a request to stop the door ends the child rather than leaving the door
// waiting on it. The line a relay serves is watched by the relay; the sysop's keys are
// watched while the child does not have the sysop's terminal.
int WaitForProgram(pid_t pid, ChildStreams& streams, bool sysop_keys) {
  std::vector<LineWatch> watches;
  std::vector<ChildDuty*> duties;
  if (streams.relay) duties.push_back(streams.relay.get());
  for (SerialStream* stream : OpenSerialStreams()) {
    if (!streams.relay || stream != streams.relayed) watches.emplace_back(*stream);
  }
  for (LineWatch& watch : watches) duties.push_back(&watch);
  SysopKeysWatch keys;
  if (sysop_keys) duties.push_back(&keys);
  const ChildOutcome outcome = WaitForChild(pid, duties);
  if (streams.relay) streams.relay->Finish();
  return outcome.status;
}

}  // namespace

uint16_t HostRunner::Execute(std::string_view program, std::string_view tail) {
  return_code_ = 0;
  error_text_.clear();
  std::string host;
  if (const uint16_t error = ResolveProgram(files_, program, host)) return error;
  const std::string cwd = ChildDirectory(files_);
  std::vector<std::string> words = Arguments(tail);
  words.insert(words.begin(), host);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ChildStreams streams;
  ConnectStreams(memory_, streams);
  ChildMemory child_memory(memory_);
  if (const uint16_t error = child_memory.Load()) return error;

  // The child reports a failed exec through a pipe that its exec closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return kDosTooManyOpenFiles;
  Console* console = TheMachine().console;
  const bool hand_over = console && SharesTerminal(streams.fds);
  if (hand_over) console->Suspend();
  const bool sysop_keys =
      !hand_over && Terminal::Instance().active() && TheMachine().keyboard == &HostKeyboard();
  // The child runs in a process group of its own, so that ending it reaches whatever it
  // started too; where the door is the foreground of its controlling terminal the child's
  // group is made the foreground instead (a program that sets up the terminal would be
  // stopped otherwise, and the terminal's interrupt keys go to the child, as under DOS).
  const int foreground = ForegroundTerminal();
  // Output the door buffered for the caller goes out before the child writes to the line.
  FlushSerialStreams();
  const pid_t pid = fork();
  if (pid == 0) RunChild(host, argv, streams.fds, cwd, foreground, report[1]);
  close(report[1]);
  uint16_t result = 0;
  if (pid < 0) {
    result = 8;
  } else {
    setpgid(pid, pid);  // both sides, whichever comes first
    if (foreground >= 0) tcsetpgrp(foreground, pid);
    int error = 0;
    ssize_t got;
    do {
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    const int status = WaitForProgram(pid, streams, sysop_keys);
    error_text_ = streams.error_output.LastLine();
    if (got == sizeof error) {
      result = DosErrorOfExec(error);
    } else if (WIFSIGNALED(status)) {
      return_code_ = 0x0100;  // ended by a signal: as by Ctrl-C
    } else {
      return_code_ = uint16_t(WEXITSTATUS(status) & 0xFF);
    }
  }
  close(report[0]);
  if (foreground >= 0) {
    TakeForeground(foreground);
    close(foreground);
  }
  if (hand_over) console->Resume();
  return result;
}

}  // namespace platform::host
