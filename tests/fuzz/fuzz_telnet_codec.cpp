// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes from a telnet peer: the decoder never crashes nor gives more data than came in,
// gives the same data however the bytes are split into reads, answers with whole commands
// only, and what the encoder makes of any data decodes back to that data (the end-of-line
// forms folded to one CR).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/telnet_codec.h"

namespace {

using platform::host::TelnetCodec;

std::string Decode(TelnetCodec& codec, const uint8_t* bytes, std::size_t size) {
  std::string data(size, '\0');
  const std::size_t n = codec.Decode(bytes, size, reinterpret_cast<uint8_t*>(data.data()));
  if (n > size) std::abort();
  data.resize(n);
  return data;
}

std::string Answers(TelnetCodec& codec) {
  std::string sent(reinterpret_cast<const char*>(codec.Pending()), codec.PendingSize());
  codec.Sent(codec.PendingSize());
  return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TelnetCodec whole;
  Answers(whole);
  const std::string at_once = Decode(whole, data, size);
  // Every answer is a command: it starts with IAC.
  const std::string answers = Answers(whole);
  if (!answers.empty() && static_cast<uint8_t>(answers[0]) != 0xFF) std::abort();

  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  TelnetCodec split;
  Answers(split);
  std::string in_two = Decode(split, data, cut);
  in_two += Decode(split, data + cut, size - cut);
  if (in_two != at_once) std::abort();

  TelnetCodec sender, receiver;
  Answers(receiver);
  Answers(sender);
  sender.Encode(data, size);
  const std::string wire = Answers(sender);
  const std::string back =
      Decode(receiver, reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  std::string folded;
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0 && data[i - 1] == '\r' && (data[i] == 0 || data[i] == '\n')) continue;
    folded += static_cast<char>(data[i]);
  }
  if (back != folded) std::abort();
  return 0;
}
