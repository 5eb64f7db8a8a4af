// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The telnet layer of a line (RFC 854/855, options negotiated as RFC 1143 says, through
// libtelnet): what comes from the peer loses its commands and subnegotiations, also when
// they are split across reads, and what goes to it has 0xFF doubled, so that the door above
// sees clean bytes as on a serial line. At the start the door offers to echo, to suppress
// go-ahead both ways and to send and receive binary; it asks for the window size and the
// terminal type, and refuses every other option.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace platform::host {

class TelnetCodec {
 public:
  TelnetCodec();  // the opening offers are queued to be sent
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Bytes from the peer: their data (never more bytes than came in) is stored at `data`,
  // answers to the peer's negotiation are queued to be sent. IAC IAC is one 0xFF; CR NUL and
  // CR LF are one CR. Returns how many data bytes were stored.
  std::size_t Decode(const uint8_t* wire, std::size_t size, uint8_t* data);
  // Data for the peer, queued with 0xFF doubled.
  void Encode(const uint8_t* data, std::size_t size);

  // Bytes waiting to go to the peer; `Sent` takes the first `count` of them off.
  const uint8_t* Pending() const { return queue_.data() + sent_; }
  std::size_t PendingSize() const { return queue_.size() - sent_; }
  void Sent(std::size_t count);

  // What the peer told of its terminal: the window (NAWS; 0 until told) and the type
  // (TTYPE; empty until told).
  uint16_t columns = 0;
  uint16_t rows = 0;
  std::string terminal_type;

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Receive(const uint8_t* wire, std::size_t size);
  void Data(const char* bytes, std::size_t size);

  telnet_t* telnet_ = nullptr;
  std::vector<uint8_t> queue_;
  std::size_t sent_ = 0;
  uint8_t* data_ = nullptr;  // where Decode stores, while it runs
  std::size_t stored_ = 0;
  bool after_cr_ = false;   // the last data byte was CR (across reads)
  bool after_iac_ = false;  // the last byte from the peer was IAC (across reads)
  bool restart_ = false;    // the peer started compression that was never agreed
};

}  // namespace platform::host
