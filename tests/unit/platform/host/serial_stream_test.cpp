// SPDX-License-Identifier: GPL-3.0-or-later
// The host streams behind the FOSSIL stand-in and the emulated UARTs, against real
// socket pairs, pseudo-terminals and a TCP listener.
#include "platform/host/serial_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/fossil.h"
#include "platform/host/fossil_driver.h"
#include "platform/host/input_wait.h"
#include "platform/host/serial_stream_table.h"

namespace {

using platform::host::SerialStream;

// A pty's master side, its slave ready to open at ptsname(); -1 when none can be had.
int NewPtyMaster() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
    close(master);
    return -1;
  }
  return master;
}

std::string ReadAvailable(int fd, size_t want, int timeout_ms = 2000) {
  std::string got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool WaitCarrierLost(SerialStream& s) {
  for (int i = 0; i < 200; ++i) {
    s.MarkDue();
    if (!s.Carrier()) return true;
    usleep(5000);
  }
  return false;
}

std::string SendAndFlush(SerialStream& s, const std::string& text) {
  // Room waits a little for the peer itself; a peer that never reads fails the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (char ch : text) {
    while (!s.Room()) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "no room to send within 10 s";
        return text;
      }
    }
    EXPECT_TRUE(s.Put(static_cast<uint8_t>(ch)));
  }
  for (int i = 0; i < 400 && !s.Drained(); ++i) {
    s.MarkDue();
    usleep(1000);
  }
  return text;
}

class SocketStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    stream = SerialStream::Open("fd:" + std::to_string(fds[0]));
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Activate());
  }
  void TearDown() override {
    stream.reset();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  int fds[2] = {-1, -1};
  std::unique_ptr<SerialStream> stream;
};

TEST_F(SocketStreamTest, BytesBothWays) {
  std::string text(10000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  SendAndFlush(*stream, text);
  EXPECT_EQ(ReadAvailable(fds[1], text.size()), text);

  ASSERT_EQ(write(fds[1], "key", 3), 3);
  stream->MarkDue();
  EXPECT_TRUE(stream->DataWaiting());
  EXPECT_EQ(stream->ReadWait(), 'k');
  EXPECT_EQ(stream->ReadWait(), 'e');
  EXPECT_EQ(stream->ReadWait(), 'y');
  stream->MarkDue();
  EXPECT_FALSE(stream->DataWaiting());
  EXPECT_TRUE(stream->Carrier());
}

TEST_F(SocketStreamTest, PeerClosingIsCarrierLoss) {
  close(fds[1]);
  fds[1] = -1;
  EXPECT_TRUE(WaitCarrierLost(*stream));
  EXPECT_TRUE(stream->Put('x')) << "a dead line swallows output without blocking";
  EXPECT_EQ(stream->ReadWait(), 0);
}

TEST_F(SocketStreamTest, OutputNotDrainedWhilePeerDoesNotRead) {
  // Fill the socket and our buffer: room goes, and drained is not claimed.
  int sent = 0;
  while (stream->Room() && sent < 4 << 20) {
    stream->Put('z');
    ++sent;
  }
  EXPECT_LT(sent, 4 << 20);
  stream->MarkDue();
  EXPECT_FALSE(stream->Drained());
  EXPECT_FALSE(ReadAvailable(fds[1], static_cast<size_t>(sent), 200).empty());
}

TEST_F(SocketStreamTest, DroppingDtrHangsUp) {
  stream->SetDtr(false);
  EXPECT_FALSE(stream->Carrier());
  char byte;
  EXPECT_EQ(read(fds[1], &byte, 1), 0) << "the peer sees the connection end";
}

// A telnet line: the offers go out when the line comes into use, the peer's commands never
// reach the door whatever the reads split, 0xFF is doubled both ways, and the peer's
// negotiation is answered while the door only reads.
TEST(SerialStreamTelnet, CleanBytesAboveTheTelnetLayer) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto stream = SerialStream::Open("telnet:fd:" + std::to_string(fds[0]));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->Activate());
  const std::string offers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB" + std::string(1, '\0') +
                             "\xFF\xFD" + std::string(1, '\0') + "\xFF\xFD\x1F\xFF\xFD\x18";
  EXPECT_EQ(ReadAvailable(fds[1], offers.size()), offers);

  SendAndFlush(*stream,
               "A\xFF"
               "B");
  EXPECT_EQ(ReadAvailable(fds[1], 4),
            "A\xFF\xFF"
            "B");

  // A window size whose bytes hold "P" and 0xFF, split across two writes, then an option
  // the door refuses, then keys.
  const std::string part1 = "x\xFF\xFA\x1F" + std::string(1, '\0') + "P\xFF";
  const std::string part2 = "\xFF\x19\xFF\xF0\xFF\xFD\x22y\xFF\xFFz\r" + std::string(1, '\0');
  ASSERT_EQ(write(fds[1], part1.data(), part1.size()), static_cast<ssize_t>(part1.size()));
  EXPECT_EQ(stream->ReadWait(), 'x');
  ASSERT_EQ(write(fds[1], part2.data(), part2.size()), static_cast<ssize_t>(part2.size()));
  std::string keys;
  for (int i = 0; i < 4; ++i) keys += static_cast<char>(stream->ReadWait());
  EXPECT_EQ(keys, "y\xFFz\r");
  // The window size told is the caller's screen: 0050h columns, FF19h rows.
  EXPECT_EQ(stream->WindowSize(), (platform::ScreenSize{0x50, 0xFF19}));
  stream->MarkDue();
  EXPECT_FALSE(stream->DataWaiting());
  EXPECT_EQ(ReadAvailable(fds[1], 3), "\xFF\xFC\x22");  // WONT LINEMODE
  stream.reset();
  close(fds[0]);
  close(fds[1]);
}

TEST(SerialStreamOpen, UnusableSettingsFail) {
  EXPECT_FALSE(SerialStream::Open("/nonexistent/ttyS9"));
  EXPECT_FALSE(SerialStream::Open("fd:987"));
  EXPECT_FALSE(SerialStream::Open("fd:x"));
  EXPECT_FALSE(SerialStream::Open("tcp:nohostport"));
  EXPECT_FALSE(SerialStream::Open("telnet:fd:987"));
}

// A handed descriptor is a line only when it is a socket or a terminal open both ways;
// anything else is refused and left as it was, never opened anew with more access.
TEST(SerialStreamOpen, HandedDescriptorsThatAreNoLineAreRefused) {
  char log_path[] = "/tmp/serial_stream_test_XXXXXX";
  const int made = mkstemp(log_path);
  ASSERT_GE(made, 0);
  const std::string log = "BBS log\n";
  ASSERT_EQ(write(made, log.data(), log.size()), static_cast<ssize_t>(log.size()));
  close(made);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int master = NewPtyMaster();
  ASSERT_GE(master, 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  struct Case {
    const char* name;
    int fd;
    bool line;
  } cases[] = {
      {"read-only file", open(log_path, O_RDONLY), false},
      {"appending file", open(log_path, O_WRONLY | O_APPEND), false},
      {"file both ways", open(log_path, O_RDWR), false},
      {"pipe's read end", pipe_ends[0], false},
      {"pipe's write end", pipe_ends[1], false},
      {"/dev/null", open("/dev/null", O_RDWR), false},
      {"terminal read-only", open(ptsname(master), O_RDONLY | O_NOCTTY), false},
      {"terminal both ways", open(ptsname(master), O_RDWR | O_NOCTTY), true},
      {"socket", pair[0], true},
  };
  for (const Case& c : cases) {
    ASSERT_GE(c.fd, 0) << c.name;
    auto stream = SerialStream::Open("telnet:fd:" + std::to_string(c.fd));
    EXPECT_EQ(stream != nullptr, c.line) << c.name;
    if (stream) {
      EXPECT_TRUE(stream->Activate()) << c.name;
      stream->Deactivate();  // the opening offers go out on a line
    }
  }
  char text[64] = {};
  const int reread = open(log_path, O_RDONLY);
  EXPECT_EQ(read(reread, text, sizeof text), static_cast<ssize_t>(log.size()));
  EXPECT_EQ(text, log);
  close(reread);
  for (const Case& c : cases) close(c.fd);
  close(pair[1]);
  close(master);
  unlink(log_path);
}

// A peer that floods requests and never reads what it is answered: the answers queued for it
// stay bounded, because the door stops reading from it until it reads; once it reads, all
// its requests are answered.
TEST(SerialStreamTelnet, PeerThatNeverReadsIsHeld) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  auto stream = SerialStream::Open("telnet:fd:" + std::to_string(fds[0]));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->Activate());
  const std::string requests = [] {
    std::string r;
    for (int i = 0; i < 4096; ++i) r += "\xFF\xFD\x05";  // DO STATUS, refused each time
    return r;
  }();
  std::size_t sent = 0;
  for (int round = 0; round < 4000; ++round) {
    const ssize_t n = send(fds[1], requests.data(), requests.size(), MSG_DONTWAIT);
    if (n > 0) sent += static_cast<std::size_t>(n);
    stream->MarkDue();
    (void)stream->DataWaiting();
    platform::host::WaitForInput(0);
  }
  // Taken unheld, the rounds would read some 16 MB: 4 KB each.
  EXPECT_LT(sent, std::size_t(4) << 20) << "the flood was never held";
  // The peer reads: every request it got through is answered, and nothing else.
  std::size_t answered = 0;
  for (int quiet = 0; quiet < 20 && answered < sent;) {
    stream->MarkDue();
    (void)stream->DataWaiting();
    pollfd p{fds[1], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      ++quiet;
      continue;
    }
    char buf[65536];
    const ssize_t n = read(fds[1], buf, sizeof buf);
    if (n > 0) answered += static_cast<std::size_t>(n);
  }
  const std::size_t offers = 21;  // the opening offers, 7 of them
  EXPECT_EQ(answered, sent + offers);
  stream.reset();
  close(fds[0]);
  close(fds[1]);
}

TEST(SerialStreamOpen, TcpConnects) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  auto stream = SerialStream::Open("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  ASSERT_TRUE(stream);
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_TRUE(stream->Activate());
  SendAndFlush(*stream, "hello");
  EXPECT_EQ(ReadAvailable(peer, 5), "hello");
  close(peer);
  EXPECT_TRUE(WaitCarrierLost(*stream));
  close(listener);
}

TEST(SerialStreamPty, DevicePathIsRawAndLosesCarrierWithPeer) {
  int master = NewPtyMaster();
  ASSERT_GE(master, 0);
  std::string slave = ptsname(master);
  auto stream = SerialStream::Open(slave);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->Activate());
  // Raw: a line feed is not turned into CR LF, and a key arrives without Enter.
  SendAndFlush(*stream, "a\nb");
  EXPECT_EQ(ReadAvailable(master, 3), "a\nb");
  ASSERT_EQ(write(master, "q", 1), 1);
  EXPECT_EQ(stream->ReadWait(), 'q');
  close(master);
  EXPECT_TRUE(WaitCarrierLost(*stream));
}

TEST(SerialStreamPty, LineWhoseModeCannotBeSetIsRefused) {
  int master = NewPtyMaster();
  ASSERT_GE(master, 0);
  auto stream = SerialStream::Open(ptsname(master));
  ASSERT_TRUE(stream);
  close(master);  // the terminal is gone: its mode can no longer be set
  EXPECT_FALSE(stream->Activate());
}

// Each case gives its port a setting of its own; the stream table opens it afresh, and the
// settings are put back afterwards.
class FossilDriverHost : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 4; ++n) {
      const char* value = std::getenv(Name(n).c_str());
      saved_[n - 1] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    platform::host::ResetSerialStreams();
  }
  void TearDown() override {
    platform::host::ResetSerialStreams();
    for (int n = 1; n <= 4; ++n) {
      if (saved_[n - 1])
        setenv(Name(n).c_str(), saved_[n - 1]->c_str(), 1);
      else
        unsetenv(Name(n).c_str());
    }
  }

 private:
  static std::string Name(int n) { return "TORBAN_COM" + std::to_string(n); }
  std::optional<std::string> saved_[4];
};

TEST_F(FossilDriverHost, PortThatCannotOpenAnswersNoSignature) {
  setenv("TORBAN_COM4", "/nonexistent/ttyS3", 1);
  platform::host::FossilDriver fossil;
  EXPECT_NE(fossil.Initialise(3), platform::kFossilSignature);
  EXPECT_NE(fossil.Initialise(7), platform::kFossilSignature);
}

// A serial line runs at the speed the door means, also where two speeds share a code.
TEST_F(FossilDriverHost, SerialLineRunsAtTheSpeedMeant) {
  int master = NewPtyMaster();
  ASSERT_GE(master, 0);
  setenv("TORBAN_COM4", ptsname(master), 1);
  platform::host::FossilDriver fossil;
  ASSERT_EQ(fossil.Initialise(3), platform::kFossilSignature);
  struct Case {
    uint8_t line;
    uint32_t meant;
    speed_t expected;
  } cases[] = {
      {0x43, 300, B300},       {0x43, 110, B300},   {0x43, 57600, B57600},
      {0x43, 0, B57600},       {0x83, 1200, B1200}, {0x83, 0, B115200},
      {0x83, 115200, B115200}, {0xA3, 2400, B2400}, {0x03, 14400, B19200},
  };
  for (const Case& c : cases) {
    fossil.SetLine(3, c.line, c.meant);
    termios mode{};
    ASSERT_EQ(tcgetattr(master, &mode), 0);
    EXPECT_EQ(cfgetospeed(&mode), c.expected) << int(c.line) << " " << c.meant;
    EXPECT_EQ(cfgetispeed(&mode), c.expected) << int(c.line) << " " << c.meant;
  }
  fossil.Deinitialise(3);
  close(master);
}

TEST_F(FossilDriverHost, StatusWordOverSocket) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  setenv("TORBAN_COM3", ("fd:" + std::to_string(fds[0])).c_str(), 1);
  platform::host::FossilDriver fossil;
  ASSERT_EQ(fossil.Initialise(2), platform::kFossilSignature);
  uint16_t status = fossil.Status(2);
  EXPECT_EQ(status & (platform::kFossilCarrier | platform::kFossilRoom | platform::kFossilDrained |
                      platform::kFossilDataWaiting),
            platform::kFossilCarrier | platform::kFossilRoom | platform::kFossilDrained);
  EXPECT_EQ(fossil.TransmitNoWait(2, 'x'), 1);
  EXPECT_FALSE(fossil.Status(2) & platform::kFossilDrained) << "a byte is still buffered";
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  uint16_t seen = 0;
  // News reaches the status word within a moment of busy asking (the driver looks at the
  // line at most once a millisecond).
  for (int i = 0; i < 2000 && !(seen & platform::kFossilDataWaiting); ++i) {
    for (int ask = 0; ask < 1000 && !(seen & platform::kFossilDataWaiting); ++ask) {
      seen = fossil.Status(2);
    }
    usleep(1000);
  }
  EXPECT_TRUE(seen & platform::kFossilDataWaiting);
  EXPECT_EQ(fossil.ReceiveWait(2), 'y');
  EXPECT_EQ(ReadAvailable(fds[1], 1), "x");
  fossil.SetDtr(2, false);
  EXPECT_FALSE(fossil.Status(2) & platform::kFossilCarrier);
  close(fds[1]);
}

// Bytes wait in the driver's buffer (not drained) until written out; a hung-up line reports no
// carrier and swallows what is still sent, so the door's watchdog, not a full buffer, ends it.
TEST_F(FossilDriverHost, BufferedBytesArriveAndADeadLineSwallowsWhatIsSent) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  setenv("TORBAN_COM2", ("fd:" + std::to_string(fds[0])).c_str(), 1);
  platform::host::FossilDriver fossil;
  ASSERT_EQ(fossil.Initialise(1), platform::kFossilSignature);
  EXPECT_TRUE(fossil.Status(1) & platform::kFossilDrained);
  EXPECT_EQ(fossil.TransmitNoWait(1, 'a'), 1);
  EXPECT_FALSE(fossil.Status(1) & platform::kFossilDrained) << "the byte is still buffered";
  EXPECT_EQ(fossil.TransmitNoWait(1, 'b'), 1);
  fossil.Deinitialise(1);
  EXPECT_EQ(ReadAvailable(fds[1], 2), "ab");

  fossil.SetDtr(1, false);  // hangs up a socket
  EXPECT_FALSE(fossil.Status(1) & platform::kFossilCarrier);
  EXPECT_EQ(fossil.TransmitNoWait(1, 'c'), 1) << "the driver swallows it";
  EXPECT_TRUE(fossil.Status(1) & platform::kFossilRoom);
  close(fds[1]);
}

// A waiting door learns of a hang-up at once: the wait that finds it ends, and so does every
// later one until the door has asked about the line. After that the dead descriptor is not
// waited on (it would answer at once for ever). Output that has left is news as well.
TEST_F(FossilDriverHost, WaitsEndForDrainedOutputAndAHangUpButNotForADeadLine) {
  constexpr int64_t kTenSeconds = 10000000000;
  for (const bool found_writing : {false, true}) {
    platform::host::ResetSerialStreams();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    setenv("TORBAN_COM2", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    platform::host::FossilDriver fossil;
    ASSERT_EQ(fossil.Initialise(1), platform::kFossilSignature);

    EXPECT_EQ(fossil.TransmitNoWait(1, 'a'), 1);
    EXPECT_FALSE(platform::host::WaitForInput(kTenSeconds)) << "written: a short pause";
    EXPECT_EQ(ReadAvailable(fds[1], 1), "a");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::host::WaitForInput(kTenSeconds)) << "the caller has it all";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    close(fds[1]);
    // Found by the wait's poll, or by the wait's own writing of pending output.
    if (found_writing) {
      EXPECT_EQ(fossil.TransmitNoWait(1, 'b'), 1);
    }
    EXPECT_TRUE(platform::host::WaitForInput(kTenSeconds)) << found_writing;
    EXPECT_TRUE(platform::host::WaitForInput(kTenSeconds)) << found_writing << ": not asked yet";
    EXPECT_FALSE(fossil.Status(1) & platform::kFossilCarrier) << found_writing;
    EXPECT_FALSE(platform::host::WaitForInput(50000000)) << found_writing << ": asked, it sleeps";
  }
}

TEST(SerialStreamPty, WindowSizeIsThePtysAsItIsNow) {
  int master = NewPtyMaster();
  ASSERT_GE(master, 0);
  auto stream = SerialStream::Open(ptsname(master));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->Activate());
  for (const auto& [columns, rows] : {std::pair{132, 37}, std::pair{60, 20}, std::pair{0, 0}}) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(stream->WindowSize(),
              (platform::ScreenSize{static_cast<uint16_t>(columns), static_cast<uint16_t>(rows)}));
  }
  close(master);

  // A socket without telnet tells nothing.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto socket_stream = SerialStream::Open("fd:" + std::to_string(fds[0]));
  ASSERT_TRUE(socket_stream);
  EXPECT_FALSE(socket_stream->WindowSize().Known());
  socket_stream.reset();
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
