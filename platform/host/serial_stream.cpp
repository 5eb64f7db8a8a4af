// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/serial_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/host/input_wait.h"
#include "platform/host/stop_request.h"

namespace platform::host {

namespace {

// Whether the kernel holds nothing of ours still to send. On TCP only what is not yet sent
// counts: what is sent and not yet acknowledged has left, and waiting for it would wait for the
// caller's delayed ACK (some 40 ms on every drain before a program runs). Elsewhere (a
// terminal, a local socket) the whole output queue. True where the host cannot tell (a pipe).
bool KernelQueueEmpty(int fd) {
  int queued = 0;
  if (ioctl(fd, SIOCOUTQNSD, &queued) == 0) return queued == 0;
  return ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0;
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A descriptor of our own on the same terminal or pipe, so that non-blocking mode does not
// leak to the BBS or to the programs the door starts, which share the inherited description.
// Never with more access than the handed descriptor has; never on anything else (a regular
// file opened anew would be written from its first byte, not where the BBS left it). -1 when
// the descriptor is to be used as it is.
int Reopen(int fd, int access) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
  const int handed = fcntl(fd, F_GETFL);
  if (handed < 0) return -1;
  const int mode = handed & O_ACCMODE;
  if (mode != O_RDWR && mode != access) return -1;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A handed descriptor that can be a caller's line: a socket, or a terminal (a serial device,
// a pty) open for reading and writing. A regular file, a pipe (one direction of a line only)
// or a device that is no line (/dev/null) is not.
bool IsLine(int fd) {
  if (IsSocket(fd)) return true;
  const int handed = fcntl(fd, F_GETFL);
  return handed >= 0 && (handed & O_ACCMODE) == O_RDWR && isatty(fd);
}

int ConnectTcp(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return -1;
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return fd;
}

speed_t SpeedConstant(uint32_t speed) {
  struct Entry {
    uint32_t speed;
    speed_t constant;
  };
  static constexpr Entry kSpeeds[] = {{300, B300},       {600, B600},      {1200, B1200},
                                      {2400, B2400},     {4800, B4800},    {9600, B9600},
                                      {19200, B19200},   {38400, B38400},  {57600, B57600},
                                      {115200, B115200}, {230400, B230400}};
  speed_t best = B300;
  for (const Entry& entry : kSpeeds) {
    if (entry.speed <= speed) best = entry.constant;
  }
  return best;
}

}  // namespace

std::unique_ptr<SerialStream> SerialStream::Open(std::string_view spec) {
  // A caller who hangs up must end the door through the carrier test, not through SIGPIPE,
  // nor through the default end of a SIGHUP (a BBS telling of the hang-up, or a controlling
  // terminal the caller was on): the line is lost then, and the carrier test ends the door
  // in order, its clean-up included.
  signal(SIGPIPE, SIG_IGN);
  InstallHangUpSignal();
  std::unique_ptr<SerialStream> stream(new SerialStream);
  SerialStream& s = *stream;
  if (spec.substr(0, 7) == "telnet:") {
    spec = spec.substr(7);
    s.telnet_ = std::make_unique<TelnetCodec>();
  }
  if (spec.empty() || spec == "stdio") {
    s.on_stdio_ = true;
    if (IsSocket(0)) {
      s.kind_ = Kind::kSocket;
      s.read_fd_ = 0;
      s.write_fd_ = IsSocket(1) ? 1 : -1;
    } else {
      s.read_fd_ = Reopen(0, O_RDONLY);
      s.own_read_ = s.read_fd_ >= 0;
      if (!s.own_read_) s.read_fd_ = 0;
    }
    if (s.write_fd_ < 0) {
      s.write_fd_ = Reopen(1, O_WRONLY);
      s.own_write_ = s.write_fd_ >= 0;
      if (!s.own_write_) s.write_fd_ = 1;
    }
    if (isatty(0)) s.terminal_fd_ = 0;
  } else if (spec.substr(0, 3) == "fd:") {
    int fd = -1;
    std::string_view number = spec.substr(3);
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error != std::errc() || end != number.data() + number.size() || fd < 0) return nullptr;
    if (fcntl(fd, F_GETFD) < 0 || !IsLine(fd)) return nullptr;
    if (IsSocket(fd)) {
      s.kind_ = Kind::kSocket;
      s.read_fd_ = s.write_fd_ = fd;
    } else {
      int own = Reopen(fd, O_RDWR);
      s.read_fd_ = s.write_fd_ = own >= 0 ? own : fd;
      s.own_read_ = own >= 0;
    }
    if (isatty(fd)) {
      s.terminal_fd_ = s.read_fd_;
      // A serial device handed over open has its modem lines; a pty answers ENOTTY.
      int bits = 0;
      s.modem_lines_ = ioctl(s.read_fd_, TIOCMGET, &bits) == 0;
      if (s.modem_lines_) s.kind_ = Kind::kDevice;
    }
  } else if (spec.substr(0, 4) == "tcp:") {
    int fd = ConnectTcp(spec.substr(4));
    if (fd < 0) return nullptr;
    s.kind_ = Kind::kSocket;
    s.read_fd_ = s.write_fd_ = fd;
    s.own_read_ = true;
  } else {
    std::string path(spec);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    s.kind_ = Kind::kDevice;
    s.read_fd_ = s.write_fd_ = fd;
    s.own_read_ = true;
    if (isatty(fd)) s.terminal_fd_ = fd;
    int bits = 0;
    // A pty answers the modem-control requests with ENOTTY: there the peer is the carrier.
    s.modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;
  }
  if (s.terminal_fd_ >= 0 && tcgetattr(s.terminal_fd_, &s.saved_termios_) != 0) {
    s.terminal_fd_ = -1;
  }
  s.wait_handle_ = AddInputSource({PrepareWait, &s});
  s.UpdateState();
  return stream;
}

SerialStream::~SerialStream() {
  Deactivate();
  if (wait_handle_) RemoveInputSource(wait_handle_);
  if (own_read_) close(read_fd_);
  if (own_write_ && write_fd_ != read_fd_) close(write_fd_);
}

bool SerialStream::ApplyTermios() {
  if (terminal_fd_ < 0) return true;
  termios t = saved_termios_;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (kind_ == Kind::kDevice) {
    // The driver's settings apply to a serial line; a terminal on standard input keeps the
    // speed and handshake the BBS gave it.
    if (speed_) cfsetspeed(&t, SpeedConstant(speed_));
    t.c_cflag |= CLOCAL | CREAD;  // carrier is watched through TIOCMGET, never by SIGHUP
    if (rts_cts_) {
      t.c_cflag |= CRTSCTS;
    } else {
      t.c_cflag &= ~CRTSCTS;
    }
    if (xon_xoff_) t.c_iflag |= IXON | IXOFF;
  }
  return tcsetattr(terminal_fd_, TCSANOW, &t) == 0;
}

bool SerialStream::Activate() {
  active_ = true;
  MarkDue();
  const bool mode_set = ApplyTermios();
  if (telnet_) Flush();  // the opening offers
  return mode_set;
}

void SerialStream::Drain() {
  for (int waited = 0; BufferedOut() && !lost_ && waited < 100; ++waited) {
    // A door asked to stop has a moment for its last words, not a slow caller's ten seconds:
    // a pty whose reader stalls stays connected and full (a sixel picture on its way).
    if (StopRequested() && waited >= kStopDrainPasses) break;
    Flush();
    if (BufferedOut()) WaitFor(POLLOUT, 100);
  }
}

void SerialStream::Deactivate() {
  // What the door said must reach the caller before another program takes the line.
  Drain();
  // Nothing else could put the line back when this fails: it goes to the BBS as it is.
  if (active_ && terminal_fd_ >= 0) (void)tcsetattr(terminal_fd_, TCSADRAIN, &saved_termios_);
  active_ = false;
}

bool SerialStream::TickChanged() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  long tick = now.tv_nsec / 1000000 + now.tv_sec * 1000;
  if (tick == last_tick_) return false;
  last_tick_ = tick;
  return true;
}

void SerialStream::Lost() {
  lost_ = true;
  out_pos_ = out_len_ = 0;
  if (telnet_) telnet_->Sent(telnet_->PendingSize());
  hang_up_news_ = true;
  UpdateState();
}

std::size_t SerialStream::WriteOut(const uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size && !lost_) {
    ssize_t n = kind_ == Kind::kSocket
                    ? send(write_fd_, bytes + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                    : write(write_fd_, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      queue_empty_ = false;
      queue_wait_ns_ = kFirstQueueWaitNs;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Lost();  // EPIPE, ECONNRESET, EIO: the other end is gone
  }
  return done;
}

void SerialStream::Flush() {
  if (telnet_) {
    // Our buffer goes into the telnet layer's queue (0xFF doubled) while the queue has
    // room; a full queue leaves it in our buffer, so a slow caller holds the door up as on
    // any line.
    if (out_pos_ < out_len_ && telnet_->PendingSize() < kBufferSize) {
      telnet_->Encode(out_ + out_pos_, out_len_ - out_pos_);
      out_pos_ = out_len_;
    }
    const std::size_t sent = WriteOut(telnet_->Pending(), telnet_->PendingSize());
    if (!lost_) telnet_->Sent(sent);
  } else {
    const std::size_t sent = WriteOut(out_ + out_pos_, out_len_ - out_pos_);
    if (!lost_) out_pos_ += sent;
  }
  if (out_pos_ == out_len_) out_pos_ = out_len_ = 0;
  UpdateState();
}

void SerialStream::Fill() {
  if (lost_ || InputHeld()) return;
  if (in_pos_ == in_len_) in_pos_ = in_len_ = 0;
  if (in_len_ == kBufferSize) return;
  // Through a telnet layer the bytes come in raw and leave it as data, never more of them.
  uint8_t raw[kBufferSize];
  uint8_t* into = telnet_ ? raw : in_ + in_len_;
  for (;;) {
    ssize_t n = kind_ == Kind::kSocket ? recv(read_fd_, into, kBufferSize - in_len_, MSG_DONTWAIT)
                                       : read(read_fd_, into, kBufferSize - in_len_);
    if (n > 0) {
      if (telnet_) {
        in_len_ += telnet_->Decode(raw, static_cast<std::size_t>(n), in_ + in_len_);
        if (telnet_->PendingSize() > 0) Flush();  // answers to the peer's negotiation
      } else {
        in_len_ += static_cast<std::size_t>(n);
      }
      UpdateState();
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Lost();  // end of file, EIO from a pty whose other side closed, ECONNRESET
    return;
  }
}

bool SerialStream::WaitFor(short events, int timeout_ms) {
  if (lost_) return false;
  pollfd fds[2] = {{read_fd_, static_cast<short>(events & POLLIN), 0},
                   {write_fd_, static_cast<short>(events & POLLOUT), 0}};
  int count = write_fd_ == read_fd_ ? 1 : 2;
  if (count == 1) fds[0].events = events;
  int n = poll(fds, count, timeout_ms);
  if (n <= 0) return false;
  for (int i = 0; i < count; ++i) {
    // POLLHUP without data to read is the peer gone; with data, read it first.
    if ((fds[i].revents & (POLLERR | POLLNVAL)) ||
        ((fds[i].revents & POLLHUP) && !(fds[i].revents & POLLIN))) {
      if (kind_ != Kind::kDevice || !modem_lines_) Lost();
    }
  }
  return true;
}

void SerialStream::AddHangUpWatch(std::vector<pollfd>& fds) const {
  // No POLLIN: input belongs to the child. A socket's peer closing shows as POLLRDHUP; a
  // pipe's or pty's as POLLHUP, which poll reports unasked.
  const short events = kind_ == Kind::kSocket ? POLLRDHUP : 0;
  fds.push_back({read_fd_, events, 0});
  if (write_fd_ != read_fd_) fds.push_back({write_fd_, 0, 0});
}

ScreenSize SerialStream::WindowSize() const {
  if (telnet_ && telnet_->columns > 0 && telnet_->rows > 0)
    return {telnet_->columns, telnet_->rows};
  winsize size{};
  if (terminal_fd_ >= 0 && ioctl(terminal_fd_, TIOCGWINSZ, &size) == 0)
    return {size.ws_col, size.ws_row};
  return {};
}

bool SerialStream::StillConnected(std::span<const pollfd> answered) {
  if (HangUpSignalled() && !lost_) Lost();
  if (lost_) return false;
  if (modem_lines_) {
    int bits = 0;
    if (ioctl(read_fd_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR)) {
      modem_bits_ = static_cast<uint8_t>(modem_bits_ & ~uart::kMsrDcd);
      UpdateState();
      return false;
    }
    return true;  // a serial line's hang-up is its DCD; the device stays open
  }
  for (const pollfd& fd : answered) {
    if (fd.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) {
      Lost();
      return false;
    }
  }
  return true;
}

void SerialStream::Service() {
  due_ = false;
  if (HangUpSignalled() && !lost_) Lost();
  questions_left_ = 255;  // the next 255 questions are answered from what is found now
  Flush();
  if (!queue_empty_ && !BufferedOut()) {
    // Where the host cannot tell (a pipe), our own empty buffer is all there is.
    queue_empty_ = KernelQueueEmpty(write_fd_);
  }
  // Asked first, so that no read is tried for nothing.
  if (in_pos_ == in_len_ && WaitFor(POLLIN, 0)) Fill();
  if (modem_lines_) {
    int bits = 0;
    if (ioctl(read_fd_, TIOCMGET, &bits) == 0) {
      modem_bits_ = static_cast<uint8_t>(
          ((bits & TIOCM_CAR) ? uart::kMsrDcd : 0) | ((bits & TIOCM_CTS) ? uart::kMsrCts : 0) |
          ((bits & TIOCM_DSR) ? uart::kMsrDsr : 0) | ((bits & TIOCM_RNG) ? uart::kMsrRi : 0));
    }
  }
  UpdateState();
}

uint8_t SerialStream::ReadWait() {
  while (in_pos_ == in_len_) {
    Service();
    if (in_pos_ < in_len_) break;
    if (!Carrier()) return 0;
    WaitFor(InputHeld() ? POLLOUT : POLLIN, 50);
  }
  uint8_t byte = in_[in_pos_++];
  if (in_pos_ == in_len_) UpdateState();
  return byte;
}

bool SerialStream::Receive(uint8_t& byte) {
  if (!DataWaiting()) return false;
  byte = in_[in_pos_++];
  if (in_pos_ == in_len_) UpdateState();
  return true;
}

bool SerialStream::RoomSlow() {
  Flush();
  if (RoomNow()) return true;
  // A door asked to stop waits for no caller who reads nothing: what it still has to say
  // goes with the line, as its hang-up a moment later would take it (each byte's wait for
  // room added up to a second).
  if (StopRequested()) {
    Lost();
    return true;
  }
  // Full: give the peer a moment instead of spinning; the caller's loop runs the watchdog.
  WaitFor(POLLOUT, 5);
  Flush();
  return RoomNow();
}

bool SerialStream::PutSlow(uint8_t byte) {
  if (lost_) return true;  // a dead line swallows what is sent
  if (out_len_ == kBufferSize) {
    Flush();
    if (out_len_ == kBufferSize) {
      refused_ = true;
      return false;
    }
  }
  out_[out_len_++] = byte;
  state_ &= static_cast<uint16_t>(~kStreamDrained);
  if (out_len_ == kBufferSize) Flush();
  return true;
}

void SerialStream::SetDtr(bool raise) {
  if (modem_lines_) {
    int bit = TIOCM_DTR;
    ioctl(read_fd_, raise ? TIOCMBIS : TIOCMBIC, &bit);
    MarkDue();
    return;
  }
  if (raise || lost_) return;
  // Without modem lines, dropping DTR is hanging up: a connection of ours is shut down; on
  // a pipe or terminal shared with the BBS the line is dead to us from now on.
  if (kind_ == Kind::kSocket) shutdown(read_fd_, SHUT_RDWR);
  Lost();
}

void SerialStream::SetSpeed(uint32_t speed) {
  speed_ = speed;
  // The FOSSIL reports no failure of a speed or flow change: the line keeps what it had.
  if (active_) (void)ApplyTermios();
}

void SerialStream::SetFlow(bool rts_cts, bool xon_xoff) {
  rts_cts_ = rts_cts;
  xon_xoff_ = xon_xoff;
  if (active_) (void)ApplyTermios();
}

void SerialStream::SendAtOnce(bool on) {
  if (kind_ != Kind::kSocket) return;
  if (on && host_no_delay_ < 0) {
    int was = 0;
    socklen_t size = sizeof was;
    // Not TCP (a local socket): nothing to change.
    if (getsockopt(write_fd_, IPPROTO_TCP, TCP_NODELAY, &was, &size) != 0 || was) return;
    const int one = 1;
    if (setsockopt(write_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0) host_no_delay_ = 0;
  } else if (!on && host_no_delay_ >= 0) {
    setsockopt(write_fd_, IPPROTO_TCP, TCP_NODELAY, &host_no_delay_, sizeof host_no_delay_);
    host_no_delay_ = -1;
  }
}

void SerialStream::AddRelayWatch(std::vector<pollfd>& fds, bool want_input) const {
  if (lost_) return;
  const short out = BufferedOut() ? POLLOUT : 0;
  const short in = want_input && !InputHeld() ? POLLIN : 0;
  if (read_fd_ == write_fd_) {
    fds.push_back({read_fd_, static_cast<short>(in | out), 0});
  } else {
    fds.push_back({read_fd_, in, 0});
    fds.push_back({write_fd_, out, 0});
  }
}

std::size_t SerialStream::TakeInput(uint8_t* into, std::size_t max) {
  const std::size_t n = std::min(max, in_len_ - in_pos_);
  std::memcpy(into, in_ + in_pos_, n);
  in_pos_ += n;
  if (in_pos_ == in_len_) UpdateState();
  return n;
}

void SerialStream::Unread(const uint8_t* bytes, std::size_t size) {
  size = std::min(size, kBufferSize);
  const std::size_t keep = std::min(in_len_ - in_pos_, kBufferSize - size);
  std::memmove(in_ + size, in_ + in_pos_, keep);
  std::memcpy(in_, bytes, size);
  in_pos_ = 0;
  in_len_ = size + keep;
  UpdateState();
}

std::size_t SerialStream::Offer(const uint8_t* bytes, std::size_t size) {
  // Rounds until all is taken or what waits in our buffers is held up: a round that writes
  // out what was buffered before may make room for the next, and the caller waits for room
  // only while something is buffered.
  std::size_t done = 0;
  while (done < size) {
    if (lost_) return size;  // a dead line swallows what is sent
    if (BufferedOut()) Flush();
    std::size_t taken = 0;
    if (!lost_ && !BufferedOut()) {
      // Nothing queued before them: straight to the line, without a copy where it is plain.
      if (telnet_) {
        taken = std::min(size - done, kBufferSize);
        telnet_->Encode(bytes + done, taken);
        const std::size_t sent = WriteOut(telnet_->Pending(), telnet_->PendingSize());
        if (!lost_) telnet_->Sent(sent);
      } else {
        taken = WriteOut(bytes + done, size - done);
      }
    }
    if (lost_) return size;
    const std::size_t room = std::min(size - done - taken, kBufferSize - out_len_);
    std::memcpy(out_ + out_len_, bytes + done + taken, room);
    out_len_ += static_cast<uint32_t>(room);
    Flush();
    done += taken + room;
    if (taken + room == 0 && BufferedOut()) break;
  }
  return done;
}

WaitRequest SerialStream::PrepareWait(void* context) {
  SerialStream& s = *static_cast<SerialStream*>(context);
  const bool had_output = s.BufferedOut();
  s.Flush();
  s.MarkDue();
  WaitRequest request;
  if (HangUpSignalled() && !s.lost_) s.Lost();
  if (s.lost_) {
    request.ready = s.hang_up_news_;
    return request;
  }
  request.input_fd = s.InputHeld() ? -1 : s.read_fd_;
  request.ready = s.InputBuffered() || (s.refused_ && s.RoomNow());
  if (s.refused_ && s.RoomNow()) s.refused_ = false;
  if (s.BufferedOut()) {
    request.output_fd = s.write_fd_;
  } else if (had_output) {
    // Just written: the line needs a moment to send it before it can have drained.
    request.within_ns = s.queue_wait_ns_;
  } else if (!s.queue_empty_) {
    s.queue_empty_ = KernelQueueEmpty(s.write_fd_);
    if (s.queue_empty_) {
      request.ready = true;  // drained: news for a door waiting for it
    } else {
      // No descriptor tells when the kernel's queue is empty: look again after a pause that
      // grows while the caller reads nothing.
      s.queue_wait_ns_ = std::min(s.queue_wait_ns_ * 2, kLastQueueWaitNs);
      request.within_ns = s.queue_wait_ns_;
    }
  }
  return request;
}

uint8_t SerialStream::ModemLines() {
  Refresh();
  return uart_signals_;
}

void SerialStream::SetModemControl(uint8_t mcr) {
  // The driver programming the UART's modem control is the line coming into use.
  // The UART cannot tell of a line whose mode could not be set: it runs as it is.
  if (!active_) (void)Activate();
  bool dtr = mcr & uart::kMcrDtr;
  if (dtr != uart_dtr_) SetDtr(dtr);
  uart_dtr_ = dtr;
}

void SerialStream::SetFormat(uint32_t speed, uint8_t lcr) {
  (void)lcr;  // the door always runs 8N1, which is what a raw terminal is set to
  if (kind_ == Kind::kDevice) SetSpeed(speed);
}

}  // namespace platform::host
