// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet layer of a line: commands and subnegotiations out of the data however the reads
// split them, end-of-line forms, the opening offers, refusals without loops, 0xFF doubled.
#include "platform/host/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::host::TelnetCodec;

const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE",
                  SB = "\xFA", SE = "\xF0";
const std::string ECHO_ = std::string(1, '\x01'), SGA = "\x03", BINARY = std::string(1, '\0'),
                  NAWS = "\x1F", TTYPE = "\x18", STATUS = "\x05", LINEMODE = "\x22";

std::string Take(TelnetCodec& codec) {
  std::string sent(reinterpret_cast<const char*>(codec.Pending()), codec.PendingSize());
  codec.Sent(codec.PendingSize());
  return sent;
}

// A codec past its opening offers.
struct Opened {
  Opened() { Take(codec); }
  // The data of `wire` fed in the given pieces.
  std::string Decode(const std::vector<std::string>& pieces) {
    std::string data;
    for (const std::string& piece : pieces) {
      std::string out(piece.size(), '?');
      const std::size_t n = codec.Decode(reinterpret_cast<const uint8_t*>(piece.data()),
                                         piece.size(), reinterpret_cast<uint8_t*>(out.data()));
      EXPECT_LE(n, piece.size());
      data += out.substr(0, n);
    }
    return data;
  }
  // `wire` split at every point into two reads, and fed byte by byte; all must agree.
  std::string DecodeEverySplit(const std::string& wire) {
    const std::string whole = Decode({wire});
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
      Opened other;
      EXPECT_EQ(other.Decode({wire.substr(0, cut), wire.substr(cut)}), whole) << "cut " << cut;
    }
    Opened bytewise;
    std::vector<std::string> bytes;
    for (char c : wire) bytes.emplace_back(1, c);
    EXPECT_EQ(bytewise.Decode(bytes), whole);
    return whole;
  }
  TelnetCodec codec;
};

TEST(TelnetCodec, OpensWithItsOffers) {
  TelnetCodec codec;
  EXPECT_EQ(Take(codec), IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + SGA + IAC + WILL +
                             BINARY + IAC + DO + BINARY + IAC + DO + NAWS + IAC + DO + TTYPE);
  EXPECT_EQ(codec.PendingSize(), 0u);
}

struct DecodeCase {
  const char* label;
  std::string wire;
  std::string data;
};

TEST(TelnetCodec, DataComesOutCleanAcrossEverySplit) {
  const DecodeCase cases[] = {
      {"plain", "Area: 3\r", "Area: 3\r"},
      {"escaped 0xFF", "ab" + IAC + IAC + "cd",
       "ab\xFF"
       "cd"},
      {"two escaped", IAC + IAC + IAC + IAC, "\xFF\xFF"},
      {"CR NUL", "a\r" + std::string(1, '\0') + "b", "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"lone LF", "a\nb", "a\nb"},
      {"NUL alone", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"CR, command, NUL", "\r" + IAC + "\xF1" + std::string(1, '\0'), "\r"},
      {"commands", "x" + IAC + "\xF6" + IAC + "\xF1" + IAC + "\xF9" + "y", "xy"},  // AYT NOP GA
      {"negotiation", "k" + IAC + DO + ECHO_ + IAC + WILL + NAWS + "e", "ke"},
      {"window size with 0xFF inside",
       "P" + IAC + SB + NAWS + std::string(1, '\0') + IAC + IAC + std::string(1, '\0') + "\x19" +
           IAC + SE + "Q",
       "PQ"},
      {"terminal type", IAC + SB + TTYPE + std::string(1, '\0') + "ANSI" + IAC + SE + "z", "z"},
      // A peer's faults: what follows them still arrives, whatever the reads.
      {"stray byte after IAC in a subnegotiation",
       IAC + SB + TTYPE + "x" + IAC + std::string(1, '\0') + "a" + IAC + IAC, "a\xFF"},
      {"compression never agreed", "a" + IAC + SB + "\x56" + IAC + SE + "b" + IAC + IAC + "c",
       "ab\xFF"
       "c"},
  };
  for (const DecodeCase& c : cases) {
    Opened telnet;
    EXPECT_EQ(telnet.DecodeEverySplit(c.wire), c.data) << c.label;
  }
}

TEST(TelnetCodec, KeepsWindowSizeAndTerminalType) {
  Opened telnet;
  telnet.Decode({IAC + WILL + NAWS + IAC + SB + NAWS + std::string(1, '\0') + IAC,
                 IAC + std::string(1, '\0'), "\x19" + IAC + SE});
  EXPECT_EQ(telnet.codec.columns, 255);
  EXPECT_EQ(telnet.codec.rows, 25);
  telnet.Decode({IAC + SB + NAWS + std::string("\x00\x84\x00\x2B", 4) + IAC + SE});  // a resize
  EXPECT_EQ(telnet.codec.columns, 132);
  EXPECT_EQ(telnet.codec.rows, 43);
  EXPECT_EQ(Take(telnet.codec), "");  // the window was asked for: nothing to answer
  // The type is asked for once the peer agrees to tell it.
  telnet.Decode({IAC + WILL + TTYPE});
  EXPECT_EQ(Take(telnet.codec), IAC + SB + TTYPE + "\x01" + IAC + SE);
  telnet.Decode({IAC + SB + TTYPE + std::string(1, '\0') + "xterm-256color" + IAC + SE});
  EXPECT_EQ(telnet.codec.terminal_type, "xterm-256color");
}

struct ReplyCase {
  const char* label;
  std::string wire;
  std::string reply;
};

TEST(TelnetCodec, RefusesWhatItDoesNotOfferAndNeverLoops) {
  const ReplyCase cases[] = {
      {"agreement to an offer", IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA, ""},
      {"binary both ways", IAC + DO + BINARY + IAC + WILL + BINARY, ""},
      {"refusal of an offer", IAC + DONT + ECHO_ + IAC + DONT + ECHO_, ""},
      {"an option it does not do", IAC + DO + LINEMODE, IAC + WONT + LINEMODE},
      {"an option it does not let the peer do", IAC + WILL + STATUS, IAC + DONT + STATUS},
      {"the peer echoing", IAC + WILL + ECHO_, IAC + DONT + ECHO_},
      {"asked to tell its own type", IAC + DO + TTYPE, IAC + WONT + TTYPE},
      // Refused once, a repeated refusal needs no answer.
      {"refusals of what it asked", IAC + WONT + NAWS + IAC + WONT + NAWS, ""},
  };
  for (const ReplyCase& c : cases) {
    Opened telnet;
    EXPECT_EQ(telnet.Decode({c.wire}), "") << c.label;
    EXPECT_EQ(Take(telnet.codec), c.reply) << c.label;
  }
  // Withdrawn and offered again, an option is accepted again: state is kept, not guessed.
  Opened telnet;
  telnet.Decode({IAC + WONT + BINARY});
  EXPECT_EQ(Take(telnet.codec), "");
  telnet.Decode({IAC + WILL + BINARY});
  EXPECT_EQ(Take(telnet.codec), IAC + DO + BINARY);
}

TEST(TelnetCodec, DoublesFfOnOutput) {
  Opened telnet;
  const std::string data =
      "a\xFF"
      "b\xFF\xFF";
  telnet.codec.Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  telnet.codec.Encode(reinterpret_cast<const uint8_t*>("\r\n"), 2);
  EXPECT_EQ(Take(telnet.codec),
            "a\xFF\xFF"
            "b\xFF\xFF\xFF\xFF\r\n");
  // What was not sent yet stays queued, in order.
  telnet.codec.Encode(reinterpret_cast<const uint8_t*>("xyz"), 3);
  telnet.codec.Sent(1);
  EXPECT_EQ(Take(telnet.codec), "yz");
}

}  // namespace
