// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/serial_stream.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/host/input_wait.h"
#include "platform/host/line_setting.h"
#include "platform/host/stop_request.h"

namespace platform::host {

std::unique_ptr<SerialStream> SerialStream::Open(std::string_view spec) {
  // A caller who hangs up must end the door through the carrier test, not through SIGPIPE,
  // nor through the default end of a SIGHUP (a BBS telling of the hang-up, or a controlling
  // terminal the caller was on): the line is lost then, and the carrier test ends the door
  // in order, its clean-up included.
  signal(SIGPIPE, SIG_IGN);
  InstallHangUpSignal();
  std::unique_ptr<Line> line = OpenLine(spec);
  if (!line) return nullptr;
  std::unique_ptr<SerialStream> stream(new SerialStream(std::move(line)));
  stream->wait_handle_ = AddInputSource({PrepareWait, stream.get()});
  stream->UpdateState();
  return stream;
}

SerialStream::SerialStream(std::unique_ptr<Line> line)
    : line_(std::move(line)), modem_lines_(line_->HasModemLines()) {}

SerialStream::~SerialStream() {
  Deactivate();
  if (wait_handle_) RemoveInputSource(wait_handle_);
}

bool SerialStream::Activate() {
  active_ = true;
  MarkDue();
  const bool mode_set = line_->Configure(settings_);
  if (line_->HeldOut() > 0) Flush();  // a protocol's opening (telnet's offers)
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
  if (active_) line_->Restore();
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
  line_->DropHeldOut();
  hang_up_news_ = true;
  UpdateState();
}

std::size_t SerialStream::WriteOut(const uint8_t* bytes, std::size_t size) {
  if (lost_) return 0;
  const LineWrite done = line_->Write(bytes, size);
  if (done.sent) {
    queue_empty_ = false;
    queue_wait_ns_ = kFirstQueueWaitNs;
  }
  if (done.gone) {
    Lost();
    return 0;
  }
  return done.taken;
}

void SerialStream::Flush() {
  // A line that holds bytes of its own (telnet) takes ours only while it holds few, so a slow
  // caller holds the door up as on any line.
  out_pos_ += WriteOut(out_ + out_pos_, out_len_ - out_pos_);
  if (out_pos_ == out_len_) out_pos_ = out_len_ = 0;
  UpdateState();
}

void SerialStream::Fill() {
  if (lost_ || InputHeld()) return;
  if (in_pos_ == in_len_) in_pos_ = in_len_ = 0;
  if (in_len_ == kBufferSize) return;
  const LineRead got = line_->Read(in_ + in_len_, kBufferSize - in_len_);
  in_len_ += got.size;
  if (got.gone) {
    Lost();
    return;
  }
  if (line_->HeldOut() > 0) Flush();  // answers to a peer's negotiation
  UpdateState();
}

bool SerialStream::WaitFor(short events, int timeout_ms) {
  if (lost_) return false;
  const int read_fd = line_->ReadFd(), write_fd = line_->WriteFd();
  pollfd fds[2] = {{read_fd, static_cast<short>(events & POLLIN), 0},
                   {write_fd, static_cast<short>(events & POLLOUT), 0}};
  int count = write_fd == read_fd ? 1 : 2;
  if (count == 1) fds[0].events = events;
  int n = poll(fds, count, timeout_ms);
  if (n <= 0) return false;
  for (int i = 0; i < count; ++i) {
    // POLLHUP without data to read is the peer gone; with data, read it first.
    if ((fds[i].revents & (POLLERR | POLLNVAL)) ||
        ((fds[i].revents & POLLHUP) && !(fds[i].revents & POLLIN))) {
      if (!modem_lines_) Lost();  // a line with modem lines hangs up by DCD
    }
  }
  return true;
}

void SerialStream::AddHangUpWatch(std::vector<pollfd>& fds) const {
  // No POLLIN: input belongs to the child. A socket's peer closing shows as POLLRDHUP; a
  // pipe's or pty's as POLLHUP, which poll reports unasked.
  const int read_fd = line_->ReadFd(), write_fd = line_->WriteFd();
  fds.push_back({read_fd, line_->HangUpEvents(), 0});
  if (write_fd != read_fd) fds.push_back({write_fd, 0, 0});
}

bool SerialStream::StillConnected(std::span<const pollfd> answered) {
  if (HangUpSignalled() && !lost_) Lost();
  if (lost_) return false;
  if (modem_lines_) {
    uint8_t msr = 0;
    if (line_->ModemStatus(msr) && !(msr & uart::kMsrDcd)) {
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
    queue_empty_ = line_->KernelQueueEmpty();
  }
  // Asked first, so that no read is tried for nothing.
  if (in_pos_ == in_len_ && WaitFor(POLLIN, 0)) Fill();
  if (modem_lines_) line_->ModemStatus(modem_bits_);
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
    line_->SetDtr(raise);
    MarkDue();
    return;
  }
  if (raise || lost_) return;
  // Without modem lines, dropping DTR is hanging up: a connection of ours is shut down; on
  // a pipe or terminal shared with the BBS the line is dead to us from now on.
  line_->HangUp();
  Lost();
}

void SerialStream::SetSpeed(uint32_t speed) {
  settings_.speed = speed;
  // The FOSSIL reports no failure of a speed or flow change: the line keeps what it had.
  if (active_) (void)line_->Configure(settings_);
}

void SerialStream::SetFlow(bool rts_cts, bool xon_xoff) {
  settings_.rts_cts = rts_cts;
  settings_.xon_xoff = xon_xoff;
  if (active_) (void)line_->Configure(settings_);
}

void SerialStream::AddRelayWatch(std::vector<pollfd>& fds, bool want_input) const {
  if (lost_) return;
  const short out = BufferedOut() ? POLLOUT : 0;
  const short in = want_input && !InputHeld() ? POLLIN : 0;
  const int read_fd = line_->ReadFd(), write_fd = line_->WriteFd();
  if (read_fd == write_fd) {
    fds.push_back({read_fd, static_cast<short>(in | out), 0});
  } else {
    fds.push_back({read_fd, in, 0});
    fds.push_back({write_fd, out, 0});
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
    // Nothing queued before them: straight to the line, without a copy of ours.
    if (!lost_ && !BufferedOut()) taken = WriteOut(bytes + done, size - done);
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
  request.input_fd = s.InputHeld() ? -1 : s.line_->ReadFd();
  request.ready = s.InputBuffered() || (s.refused_ && s.RoomNow());
  if (s.refused_ && s.RoomNow()) s.refused_ = false;
  if (s.BufferedOut()) {
    request.output_fd = s.line_->WriteFd();
  } else if (had_output) {
    // Just written: the line needs a moment to send it before it can have drained.
    request.within_ns = s.queue_wait_ns_;
  } else if (!s.queue_empty_) {
    s.queue_empty_ = s.line_->KernelQueueEmpty();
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
  (void)lcr;        // the door always runs 8N1, which is what a raw terminal is set to
  SetSpeed(speed);  // a line that keeps the speed it was given ignores it
}

}  // namespace platform::host
