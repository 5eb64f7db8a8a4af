// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One host byte stream standing for a serial line, over any kind of line (platform/host/line.h:
// standard input/output, an inherited descriptor, a serial device, a pty or a TCP connection,
// each perhaps speaking telnet). Output is gathered in a buffer of a few KB
// and written without blocking, so a byte costs memory work rather than a system call; the
// descriptors are looked at again only when a caller needs news (every few calls, after a
// host wait, or when a buffer runs full or empty).
#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/caller_screen.h"
#include "platform/host/input_wait.h"
#include "platform/host/line.h"
#include "platform/host/uart_chip.h"

namespace platform::host {

// The line's state in one word, laid out as the FOSSIL status word so that the FOSSIL
// stand-in hands it over as it is: it is asked for before every byte sent.
inline constexpr uint16_t kStreamCarrier = 0x0080;
inline constexpr uint16_t kStreamDataWaiting = 0x0100;
inline constexpr uint16_t kStreamRoom = 0x2000;
inline constexpr uint16_t kStreamDrained = 0x4000;

class SerialStream : public UartLineSide {
 public:
  // spec: a COM port's setting (platform/host/line_setting.h). Null when it cannot be opened.
  static std::unique_ptr<SerialStream> Open(std::string_view spec);
  // The stream over a line already open.
  static std::unique_ptr<SerialStream> Over(std::unique_ptr<Line> line);
  ~SerialStream() override;

  // Looks at the descriptors again when it is time to (every few calls, after a host wait).
  // Asking is also how the door learns of a hang-up: one found in a wait is news until then.
  void Refresh() {
    if (Due()) Service();
    hang_up_news_ = false;
  }
  // The line as last looked at; cheap enough for every byte sent.
  // Carrier: DCD on a device with modem lines; otherwise the peer is still connected.
  bool CarrierNow() const { return !lost_ && (!modem_lines_ || (modem_bits_ & uart::kMsrDcd)); }
  bool InputBuffered() const { return in_pos_ < in_len_; }
  bool RoomNow() const { return out_len_ < kBufferSize || lost_; }
  // Nothing left in our buffer nor, where the host can tell, in the kernel's queue.
  bool DrainedNow() const { return lost_ || (!BufferedOut() && queue_empty_); }
  // kStream* bits, kept up to date by everything that changes them.
  uint16_t State() const { return state_; }

  bool Carrier() {
    Refresh();
    return CarrierNow();
  }
  bool DataWaiting() {
    if (InputBuffered()) return true;
    Refresh();
    return InputBuffered();
  }
  // The next byte, waiting for it; 0 when the carrier goes while waiting.
  uint8_t ReadWait();
  // Room for at least one more byte (flushing, and waiting a moment, when full).
  bool Room() { return RoomNow() || RoomSlow(); }
  // False only while the buffer is full and cannot be written out.
  bool Put(uint8_t byte) {
    if (lost_ || out_len_ + 1 >= kBufferSize) return PutSlow(byte);
    out_[out_len_++] = byte;
    state_ &= static_cast<uint16_t>(~kStreamDrained);
    return true;
  }
  bool Drained() override {
    Refresh();
    return DrainedNow();
  }
  void SetDtr(bool raise);
  void SetSpeed(uint32_t speed);
  void SetFlow(bool rts_cts, bool xon_xoff);
  // The line comes into use (FOSSIL 04h): raw mode on a terminal. False when its mode cannot
  // be set (the line is then in use as it is).
  [[nodiscard]] bool Activate();
  // Writes out everything buffered, waiting up to 10 seconds for a slow caller.
  void Drain();
  // The line goes out of use (FOSSIL 05h, process end): everything written, terminal as found.
  void Deactivate();
  void MarkDue() { due_ = true; }

  bool HasModemLines() const { return modem_lines_; }
  // The caller's screen size: what a telnet peer last told, else the window size of the
  // terminal the line is (read afresh each time, so a resize is seen whether or not the
  // kernel signals the door, which it does only for its controlling terminal).
  ScreenSize WindowSize() const { return line_->WindowSize(); }
  // The line served by a relay while a child program has it (the door releases the port
  // before a child runs, so a line opened and still connected is the caller's). A line that
  // is the door's own standard input/output without a telnet layer goes to the child as it is.
  bool NeedsRelay() const { return !lost_ && line_->NeedsRelay(); }
  // The descriptors (and events) whose news the relay waits for.
  void AddRelayWatch(std::vector<pollfd>& fds, bool want_input) const;
  // Bytes the caller sent (telnet taken off), at most `max` of them.
  std::size_t TakeInput(uint8_t* into, std::size_t max);
  // Bytes put back in front of what the caller sent: those a child did not read.
  void Unread(const uint8_t* bytes, std::size_t size);
  // Bytes for the caller, as many as the line takes now (a lost line takes them all).
  std::size_t Offer(const uint8_t* bytes, std::size_t size);
  // While a relay serves a child: every write sent at once where the line can do so (TCP).
  void SendAtOnce(bool on) { line_->SendAtOnce(on); }

  // While a child program has the line (nothing is read from it then): the descriptors whose
  // hang-up shows the caller leaving, and the verdict on what the poll answered for them
  // (DCD is asked on a line with modem lines). A line found gone is lost from then on.
  void AddHangUpWatch(std::vector<pollfd>& fds) const;
  bool StillConnected(std::span<const pollfd> answered);

  // The line side of an emulated UART.
  bool Receive(uint8_t& byte) override;
  bool Transmit(uint8_t byte) override { return Put(byte); }
  uint8_t ModemLines() override;
  void SetModemControl(uint8_t mcr) override;
  void SetFormat(uint32_t speed, uint8_t lcr) override;

 private:
  static constexpr std::size_t kBufferSize = 4096;
  // Pauses before looking whether written output has left the kernel's queue.
  static constexpr int64_t kFirstQueueWaitNs = 20000000;  // 20 ms
  static constexpr int64_t kLastQueueWaitNs = 320000000;  // 320 ms
  // How many 100 ms waits the last output of a door asked to stop may take (the way out
  // drains more than once: the port closes, then the process ends).
  static constexpr int kStopDrainPasses = 1;

  explicit SerialStream(std::unique_ptr<Line> line);
  // Registered with the host's input wait: before a released time slice sleeps, pending
  // output goes out; the wait ends at once while input is buffered, a hang-up has not been
  // asked about, a refused byte now has room or the output has drained, and otherwise wakes
  // for input, for room for pending output, or (while output may still be in the kernel's
  // queue) after a pause that grows while the caller reads nothing. A lost line is not
  // polled: its descriptor would answer at once for ever.
  static WaitRequest PrepareWait(void* context);
  // Every 256th question looks at the clock (well under a millisecond apart even when the door
  // sends at full speed).
  bool Due() {
    if (due_) return true;
    if (questions_left_) {
      --questions_left_;
      return false;
    }
    questions_left_ = 255;
    return TickChanged();
  }
  bool TickChanged();
  // Bytes of ours not yet handed to the host: in our buffer or held by the line (telnet).
  bool BufferedOut() const { return out_pos_ < out_len_ || line_->HeldOut() > 0; }
  bool InputHeld() const { return line_->InputHeld(); }
  // What the line took of `size` bytes written without waiting (a lost line takes none).
  std::size_t WriteOut(const uint8_t* bytes, std::size_t size);
  void UpdateState() {
    const uint16_t status = static_cast<uint16_t>(
        (CarrierNow() ? kStreamCarrier : 0) | (InputBuffered() ? kStreamDataWaiting : 0) |
        (RoomNow() ? kStreamRoom : 0) | (DrainedNow() ? kStreamDrained : 0));
    const uint8_t signals = lost_          ? 0
                            : modem_lines_ ? modem_bits_
                                           : uart::kMsrDcd | uart::kMsrCts | uart::kMsrDsr;
    state_ = status;
    uart_signals_ = signals;
  }
  bool RoomSlow();
  bool PutSlow(uint8_t byte);
  void Service();
  void Fill();
  void Flush();
  void Lost();
  bool WaitFor(short events, int timeout_ms);

  std::unique_ptr<Line> line_;
  bool modem_lines_ = false;  // the line's, asked once: CarrierNow runs for every byte
  bool lost_ = false;
  int wait_handle_ = 0;
  bool uart_dtr_ = false;  // DTR as an emulated UART's modem control last set it
  bool due_ = true;
  bool hang_up_news_ = false;                  // lost since the door last asked about the line
  bool refused_ = false;                       // a byte was refused for want of room
  bool queue_empty_ = true;                    // the kernel's output queue, as last looked at
  int64_t queue_wait_ns_ = kFirstQueueWaitNs;  // the next pause while the kernel's queue drains
  bool active_ = false;
  long last_tick_ = 0;
  uint8_t modem_bits_ = 0;
  uint8_t uart_signals_ =
      uart::kMsrDcd | uart::kMsrCts | uart::kMsrDsr;  // ModemLines() as last looked at
  LineSettings settings_;
  uint8_t in_[kBufferSize];
  std::size_t in_pos_ = 0, in_len_ = 0;
  uint8_t out_[kBufferSize];
  std::size_t out_pos_ = 0;
  std::size_t out_len_ = 0;  // bytes in out_; the last slot is left to PutSlow
  uint16_t state_ = kStreamCarrier | kStreamRoom | kStreamDrained;
  uint8_t questions_left_ = 0;  // questions answered before the clock is looked at again
};

}  // namespace platform::host
