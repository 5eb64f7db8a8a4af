// SPDX-License-Identifier: GPL-3.0-or-later
// A Zmodem transfer of a file (1 MB unless a size is given) by real sz to real rz on a
// socket, in four ways in one run: sz on the socket itself (the direct path a door on its
// own standard input/output gives a child), sz through the line relay that serves a child on
// any other line ("fd:N"), and through the relay on a telnet line ("telnet:fd:N", the
// caller's side decoding telnet as a client in binary mode does), on a socket pair and on a
// TCP connection over loopback as a telnet caller's is. Prints the seconds of each (the best
// round and the median one), counted from sz's start and from the first byte the caller gets,
// and the relay's throughput as a share of the direct path's.
//
//   bench_line_relay [BYTES] [ROUNDS]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/child_wait.h"
#include "platform/host/line_relay.h"
#include "platform/host/serial_stream.h"

namespace fs = std::filesystem;
using platform::host::LineRelay;
using platform::host::SerialStream;

namespace {

pid_t Spawn(const std::vector<std::string>& words, int in_out, const fs::path& cwd) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in_out, 0);
    dup2(in_out, 1);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A connected TCP pair over loopback: [0] the door's side, [1] the caller's.
void TcpPair(int pair[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "no loopback TCP\n");
    std::exit(1);
  }
  pair[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(pair[1], reinterpret_cast<sockaddr*>(&address), length) != 0) std::exit(1);
  pair[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
}

// When the caller's side first got a byte.
std::atomic<int64_t> first_byte_ns{0};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The caller's telnet program between the line and rz, in binary mode both ways: commands
// and subnegotiations out of what comes (IAC IAC is 0xFF), 0xFF doubled in what goes back.
void TelnetCaller(int line, int rz) {
  enum { kData, kIac, kOption, kSub, kSubIac } state = kData;
  std::vector<uint8_t> in(65536), out(2 * 65536);
  for (;;) {
    pollfd fds[2] = {{line, POLLIN, 0}, {rz, POLLIN, 0}};
    if (poll(fds, 2, 1000) <= 0) continue;
    if (fds[0].revents) {
      const ssize_t n = read(line, in.data(), in.size());
      if (n <= 0) return;
      int64_t unset = 0;
      first_byte_ns.compare_exchange_strong(unset, NowNs());
      std::size_t data = 0;
      for (ssize_t i = 0; i < n; ++i) {
        const uint8_t b = in[static_cast<std::size_t>(i)];
        switch (state) {
          case kData:
            if (b == 0xFF)
              state = kIac;
            else
              out[data++] = b;
            break;
          case kIac:
            if (b == 0xFF) out[data++] = b;
            state = b == 0xFA ? kSub : b >= 0xFB && b <= 0xFE ? kOption : kData;
            break;
          case kOption:
            state = kData;
            break;
          case kSub:
            if (b == 0xFF) state = kSubIac;
            break;
          case kSubIac:
            state = b == 0xF0 ? kData : kSub;
            break;
        }
      }
      if (write(rz, out.data(), data) < 0) return;
    }
    if (fds[1].revents) {
      const ssize_t n = read(rz, in.data(), in.size());
      if (n <= 0) return;
      std::size_t size = 0;
      for (ssize_t i = 0; i < n; ++i) {
        out[size++] = in[static_cast<std::size_t>(i)];
        if (in[static_cast<std::size_t>(i)] == 0xFF) out[size++] = 0xFF;
      }
      if (write(line, out.data(), size) < 0) return;
    }
  }
}

enum class Path { kDirect, kRelay, kTelnetRelay, kTelnetTcpRelay };

struct Timing {
  double seconds = 0;          // from sz's start to rz's end
  double from_first_byte = 0;  // from the caller's first byte to rz's end (telnet paths)
};

Timing Transfer(Path path, const fs::path& file, const fs::path& target) {
  fs::remove(target / file.filename());
  const bool telnet = path == Path::kTelnetRelay || path == Path::kTelnetTcpRelay;
  int line[2];
  if (path == Path::kTelnetTcpRelay)
    TcpPair(line);
  else
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line);
  int rz_side[2] = {-1, -1};
  std::thread caller;
  int rz_fd = line[1];
  first_byte_ns = 0;
  if (telnet) {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rz_side);
    rz_fd = rz_side[0];
    caller = std::thread(TelnetCaller, line[1], rz_side[1]);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t rz = Spawn({"rz", "-b", "-q", "-y"}, rz_fd, target);
  if (path == Path::kDirect) {
    Reap(Spawn({"sz", "-q", "-b", file.string()}, line[0], target));
  } else {
    auto stream = SerialStream::Open((telnet ? "telnet:fd:" : "fd:") + std::to_string(line[0]));
    if (!stream || !stream->Activate()) {
      std::fprintf(stderr, "the line cannot be opened\n");
      std::exit(1);
    }
    stream->Deactivate();  // released before the child runs, as the door does
    LineRelay relay(*stream);
    relay.Open();
    const pid_t sz = Spawn({"sz", "-q", "-b", file.string()}, relay.ChildEnd(), target);
    platform::host::ChildDuty* duties[] = {&relay};
    platform::host::WaitForChild(sz, duties);
    relay.Finish();
  }
  Reap(rz);
  Timing timing;
  timing.seconds = Seconds(start);
  if (first_byte_ns > 0) timing.from_first_byte = (NowNs() - first_byte_ns) / 1e9;
  shutdown(line[0], SHUT_RDWR);
  close(line[0]);
  if (caller.joinable()) {
    shutdown(rz_side[0], SHUT_RDWR);
    caller.join();
    close(rz_side[0]);
    close(rz_side[1]);
  }
  close(line[1]);
  std::ifstream a(file, std::ios::binary), b(target / file.filename(), std::ios::binary);
  const std::string sent((std::istreambuf_iterator<char>(a)), {});
  const std::string got((std::istreambuf_iterator<char>(b)), {});
  if (sent != got) {
    std::fprintf(stderr, "transfer %d differs (%zu of %zu bytes)\n", static_cast<int>(path),
                 got.size(), sent.size());
    std::exit(1);
  }
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1 << 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path dir = fs::temp_directory_path() / ("bench_relay." + std::to_string(getpid()));
  fs::create_directories(dir / "to");
  const fs::path file = dir / "DATA.BIN";
  {
    // Every byte value, 0xFF and the protocol's escapes included, as in a GIF.
    std::mt19937 rng(14);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::ofstream(file, std::ios::binary) << data;
  }
  std::vector<Timing> rounds_of[4];
  const Path paths[] = {Path::kDirect, Path::kRelay, Path::kTelnetRelay, Path::kTelnetTcpRelay};
  for (int round = 0; round < rounds; ++round) {
    for (Path path : paths)
      rounds_of[static_cast<int>(path)].push_back(Transfer(path, file, dir / "to"));
  }
  fs::remove_all(dir);
  // The best and the median round of each way, the shares taken from like figures.
  Timing best[4], median[4];
  for (int i = 0; i < 4; ++i) {
    std::vector<double> seconds, from_first;
    for (const Timing& t : rounds_of[i]) {
      seconds.push_back(t.seconds);
      from_first.push_back(t.from_first_byte);
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(from_first.begin(), from_first.end());
    best[i] = {seconds.front(), from_first.front()};
    median[i] = {seconds[seconds.size() / 2], from_first[from_first.size() / 2]};
  }
  std::printf("Zmodem of %zu bytes, best and median of %d rounds\n", bytes, rounds);
  for (const auto& [name, t] : {std::pair{"best  ", best}, std::pair{"median", median}}) {
    std::printf("  %s direct on the socket          %.3f s\n", name, t[0].seconds);
    std::printf("  %s through the relay             %.3f s  (%.0f %% of the direct throughput)\n",
                name, t[1].seconds, 100 * t[0].seconds / t[1].seconds);
    const char* ways[] = {"", "", "through the telnet relay     ", "the telnet relay on TCP      "};
    for (int i : {2, 3}) {
      std::printf(
          "  %s %s %.3f s  (%.0f %% of the direct throughput); from the first byte %.3f s "
          "(%.0f %%)\n",
          name, ways[i], t[i].seconds, 100 * t[0].seconds / t[i].seconds, t[i].from_first_byte,
          100 * t[0].seconds / t[i].from_first_byte);
    }
  }
  return 0;
}
