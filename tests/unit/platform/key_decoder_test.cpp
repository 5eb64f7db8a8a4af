// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

using platform::KeyDecoder;

namespace {

// Feeds byte strings to the stateless KeyDecoder::Decode and checks the key, the number of bytes
// consumed and whether more input is needed. The consumed count is what lets a caller keep the
// rest of its buffer, so every test checks it. In the table, an octal escape ends after three
// digits: "\0331" is Esc followed by 1.
struct Case {
  const char* bytes;
  // Zero for keys known only by scan code, such as arrows.
  uint8_t character;
  uint8_t scan;
};

// xterm, tmux and Linux console forms of the keys the door knows.
const Case kKeys[] = {
    {"a", 'a', 0},          {"\r", 13, 0x1C},     {"\x7f", 8, 0x0E},     {"\033[A", 0, 0x48},
    {"\033OA", 0, 0x48},    {"\033[B", 0, 0x50},  {"\033[C", 0, 0x4D},   {"\033[D", 0, 0x4B},
    {"\033[1;5A", 0, 0x48}, {"\033[H", 0, 0x47},  {"\033[1~", 0, 0x47},  {"\033OF", 0, 0x4F},
    {"\033[4~", 0, 0x4F},   {"\033[5~", 0, 0x49}, {"\033[6~", 0, 0x51},  {"\033OP", 0, 0x3B},
    {"\033[11~", 0, 0x3B},  {"\033[[A", 0, 0x3B}, {"\033[15~", 0, 0x3F}, {"\033[21~", 0, 0x44},
    {"\033h", 0, 0x23},     {"\033c", 0, 0x2E},   {"\033H", 0, 0x23},    {"\0331", 0, 0x78},
    {"\033[E", 0, 0x4C},    {"\033Ou", 0, 0x4C},  {"\033Oq", 0, 0x4F},   {"\033[5;5~", 0, 0x49},
};

TEST(KeyDecoder, DecodesKnownKeys) {
  for (const Case& c : kKeys) {
    std::string bytes = c.bytes;
    KeyDecoder::Result r = KeyDecoder::Decode(bytes);
    // The message skips the first byte, which is Esc in the longer sequences.
    EXPECT_TRUE(r.has_key) << bytes.substr(1);
    EXPECT_EQ(r.key.character, c.character) << bytes.substr(1);
    EXPECT_EQ(r.key.scan, c.scan) << bytes.substr(1);
    EXPECT_EQ(r.consumed, bytes.size()) << bytes.substr(1);
  }
}

TEST(KeyDecoder, LoneEscapeWaitsThenIsEsc) {
  KeyDecoder::Result r = KeyDecoder::Decode("\033");
  EXPECT_TRUE(r.incomplete);
  // Nothing is consumed, so the caller can add bytes and decode again.
  EXPECT_EQ(r.consumed, 0u);
  // The second argument settles the wait: a lone Esc becomes the key itself.
  r = KeyDecoder::Decode("\033", true);
  ASSERT_TRUE(r.has_key);
  EXPECT_EQ(r.key.character, 27);
  r = KeyDecoder::Decode("\033[1");
  EXPECT_TRUE(r.incomplete);
}

TEST(KeyDecoder, UnknownSequenceIsDroppedWhole) {
  KeyDecoder::Result r = KeyDecoder::Decode("\033[99~x");
  EXPECT_FALSE(r.has_key);
  // Esc, [, 9, 9 and ~ go; the x stays for the next call.
  EXPECT_EQ(r.consumed, 5u);
  // Terminal reports and private sequences go whole, never leaving their letters.
  for (std::string_view report : {"\033[?62;4cQ", "\033[>0;276;0cQ", "\033[4;400;640tQ"}) {
    r = KeyDecoder::Decode(report);
    EXPECT_FALSE(r.has_key) << report.substr(1);
    // Each report is followed by a Q that must remain.
    EXPECT_EQ(r.consumed, report.size() - 1) << report.substr(1);
  }
  r = KeyDecoder::Decode("\033\033");  // Esc, then whatever follows
  ASSERT_TRUE(r.has_key);
  EXPECT_EQ(r.key.character, 27);
  EXPECT_EQ(r.consumed, 1u);
}

}  // namespace
