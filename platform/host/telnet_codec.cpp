// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/telnet_codec.h"

#include <libtelnet.h>

namespace platform::host {

namespace {

// What the door does and lets the peer do; libtelnet answers every other option with a
// refusal and keeps each option's state so that negotiation never loops.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec() {
  telnet_ = telnet_init(kOptions, OnEvent, 0, this);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

TelnetCodec::~TelnetCodec() {
  telnet_free(telnet_);
}

std::size_t TelnetCodec::Decode(const uint8_t* wire, std::size_t size, uint8_t* data) {
  data_ = data;
  stored_ = 0;
  // libtelnet drops the rest of what it is handed after a malformed command (a stray byte
  // after IAC inside a subnegotiation), so it gets pieces that end with the byte after each
  // IAC: whatever follows a fault then decodes alike however the peer's bytes were split
  // into reads.
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const bool ends_command = after_iac_;
    after_iac_ = wire[i] == 0xFF && !ends_command;
    if (ends_command) {
      Receive(wire + start, i + 1 - start);
      start = i + 1;
    }
  }
  if (start < size) Receive(wire + start, size - start);
  data_ = nullptr;
  return stored_;
}

void TelnetCodec::Receive(const uint8_t* wire, std::size_t size) {
  telnet_recv(telnet_, reinterpret_cast<const char*>(wire), size);
  if (!restart_) return;
  // libtelnet inflates everything after a peer's "IAC SB COMPRESS2" even though the option
  // was refused; a piece ends right after that command's last byte, so a fresh parser takes
  // the peer's next bytes as they are. The options the peer asks for again are answered
  // afresh.
  restart_ = false;
  telnet_free(telnet_);
  telnet_ = telnet_init(kOptions, OnEvent, 0, this);
}

void TelnetCodec::Encode(const uint8_t* data, std::size_t size) {
  telnet_send(telnet_, reinterpret_cast<const char*>(data), size);
}

void TelnetCodec::Sent(std::size_t count) {
  sent_ += count;
  if (sent_ >= queue_.size()) {
    queue_.clear();
    sent_ = 0;
  }
}

void TelnetCodec::Data(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    // A telnet end of line is CR LF, a lone CR is CR NUL: either is the one CR a key sends.
    const bool follows_cr = after_cr_ && (byte == 0 || byte == '\n');
    after_cr_ = byte == '\r';
    if (!follows_cr && data_) data_[stored_++] = byte;
  }
}

void TelnetCodec::OnEvent(telnet_t* telnet, telnet_event_t* event, void* context) {
  TelnetCodec& self = *static_cast<TelnetCodec*>(context);
  switch (event->type) {
    case TELNET_EV_DATA:
      self.Data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND: {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(event->data.buffer);
      self.queue_.insert(self.queue_.end(), bytes, bytes + event->data.size);
      break;
    }
    case TELNET_EV_COMPRESS:
      self.restart_ = true;
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(event->sub.buffer);
        self.columns = static_cast<uint16_t>(b[0] << 8 | b[1]);
        self.rows = static_cast<uint16_t>(b[2] << 8 | b[3]);
      }
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_IS && event->ttype.name)
        self.terminal_type = event->ttype.name;
      break;
    default:
      // Other commands (AYT, BRK, IP, ...), refusals and libtelnet's warnings about a
      // malformed sequence: nothing of them reaches the door.
      break;
  }
}

}  // namespace platform::host
