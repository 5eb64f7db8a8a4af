// SPDX-License-Identifier: GPL-3.0-or-later
// The caller's bytes as keys: key sequences whole, line ends, DEL, UTF-8, the Escape wait.
#include "door/caller_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace door {

namespace {

using Key = CallerKeyDecoder::Key;

// Everything the bytes give once the decoder has seen them all, with no time passing.
std::string Decode(CallerKeyDecoder& decoder, std::string_view bytes, uint32_t at = 1000,
                   std::vector<bool>* cursor = nullptr) {
  for (char b : bytes) decoder.Feed(static_cast<uint8_t>(b), at);
  std::string keys;
  while (decoder.Ready(at)) {
    const Key key = decoder.Take();
    keys += static_cast<char>(key.character);
    if (cursor) cursor->push_back(key.cursor);
  }
  return keys;
}

struct Case {
  const char* bytes;
  char digit;
};

// The forms each terminal callers use sends for the keypad's keys, plain and with
// modifiers: xterm and Windows Terminal (CSI letters, "ESC O" in application cursor mode,
// CSI n ~), PuTTY (CSI n ~ by default, its SCO keys), tmux, the Linux console, and the
// ANSI-BBS terminals SyncTERM, NetRunner, MagiTerm and qodem (End CSI K, PgUp CSI V,
// PgDn CSI U).
const Case kCursorKeys[] = {
    {"\033[A", '8'},    {"\033OA", '8'},    {"\033[1;5A", '8'}, {"\033[B", '2'},
    {"\033OB", '2'},    {"\033[1;2B", '2'}, {"\033[D", '4'},    {"\033OD", '4'},
    {"\033[1;3D", '4'}, {"\033[C", '6'},    {"\033OC", '6'},    {"\033[1;5C", '6'},
    {"\033[H", '7'},    {"\033OH", '7'},    {"\033[1~", '7'},   {"\033[7~", '7'},
    {"\033[1;5H", '7'}, {"\033[F", '1'},    {"\033OF", '1'},    {"\033[4~", '1'},
    {"\033[8~", '1'},   {"\033[5~", '9'},   {"\033[5;5~", '9'}, {"\033[6~", '3'},
    {"\033[6;2~", '3'}, {"\033[E", '5'},    {"\033OE", '5'},    {"\033Ou", '5'},
    {"\033[1;5E", '5'}, {"\033Ox", '8'},    {"\033Or", '2'},    {"\033[K", '1'},
    {"\033[V", '9'},    {"\033[U", '3'},    {"\033[I", '9'},    {"\033[G", '3'},
    {"\033Ow", '7'},    {"\033Oq", '1'},    {"\033Oy", '9'},    {"\033Os", '3'},
    {"\033Ot", '4'},    {"\033Ov", '6'},
};

TEST(CallerKeys, CursorSequencesAreKeypadDigits) {
  for (const Case& c : kCursorKeys) {
    CallerKeyDecoder decoder;
    std::vector<bool> cursor;
    EXPECT_EQ(Decode(decoder, c.bytes, 1000, &cursor), std::string(1, c.digit)) << c.bytes + 1;
    EXPECT_EQ(cursor, std::vector<bool>{true}) << c.bytes + 1;
    EXPECT_FALSE(decoder.Holding()) << c.bytes + 1;
  }
}

TEST(CallerKeys, UnknownSequencesAreSwallowedWhole) {
  // Function keys, Insert, Delete, terminal reports, private and malformed
  // sequences: none may leave a letter behind.
  const char* kUnknown[] = {"\033[2~",    "\033[3~",     "\033[15~",     "\033[99~",
                            "\033OP",     "\033[[A",     "\033[@",       "\033[?62;4c",
                            "\033[>0;1c", "\033[12;40R", "\033[1;2R",    "\033[4;400;640t",
                            "\033[2A",    "\033[200~",   "\033[<0;3;4M", "\033[ q",
                            "\033[L",     "\033[23~",    "\033[24;5~",   "\033[=67;84;1c",
                            "\033[<0;4c", "\033[Z",      "\033[1;2;3A"};
  for (const char* bytes : kUnknown) {
    CallerKeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, std::string(bytes) + "Q"), "Q") << bytes + 1;
  }
}

TEST(CallerKeys, LoneEscapeIsEscapeAfterTheWait) {
  CallerKeyDecoder decoder;
  decoder.Feed(27, 1000);
  EXPECT_FALSE(decoder.Ready(1000));
  EXPECT_FALSE(decoder.Ready(1000 + CallerKeyDecoder::kEscapeWaitMs - 1));
  EXPECT_TRUE(decoder.Holding());
  ASSERT_TRUE(decoder.Ready(1000 + CallerKeyDecoder::kEscapeWaitMs));
  EXPECT_EQ(decoder.Take().character, 27);
  EXPECT_FALSE(decoder.Holding());

  // A sequence whose bytes come apart, within the wait, is still one key.
  decoder.Feed(27, 2000);
  EXPECT_FALSE(decoder.Ready(2050));
  decoder.Feed('[', 2060);
  EXPECT_FALSE(decoder.Ready(2090));
  decoder.Feed('A', 2095);
  ASSERT_TRUE(decoder.Ready(2095));
  EXPECT_EQ(decoder.Take().character, '8');

  // Escape pressed twice, or Escape then a letter after the wait.
  EXPECT_EQ(Decode(decoder, "\033\033[B"), "\0332");
  decoder.Feed(27, 3000);
  EXPECT_FALSE(decoder.Ready(3010));
  ASSERT_TRUE(decoder.Ready(3200));
  EXPECT_EQ(decoder.Take().character, 27);
  EXPECT_EQ(Decode(decoder, "q", 3300), "q");
}

TEST(CallerKeys, EscapeBeforeALetterOrDigitIsEscapeThenThatKey) {
  // Only "ESC [" and "ESC O" begin a sequence: anything else after ESC is a key of its own,
  // at once, without waiting.
  const std::pair<const char*, const char*> kCases[] = {
      {"\033x", "\033x"},         {"\033Q", "\033Q"},        {"\0331", "\0331"},
      {"\0330", "\0330"},         {"\033\r", "\033\r"},      {"\033 ", "\033 "},
      {"\033\033x", "\033\033x"}, {"\033h\033[A", "\033h8"},
  };
  for (const auto& [bytes, keys] : kCases) {
    CallerKeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, bytes), keys) << bytes + 1;
  }
  // "ESC O" that stays alone is Escape and the letter, once the wait is over.
  CallerKeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\033O", 1000), "");
  EXPECT_EQ(Decode(decoder, "", 1000 + CallerKeyDecoder::kEscapeWaitMs), "\033O");
}

TEST(CallerKeys, KeypadInApplicationModeTypesItsCharacters) {
  CallerKeyDecoder decoder;
  std::vector<bool> cursor;
  EXPECT_EQ(Decode(decoder, "\033Ok\033Om\033On\033Oj\033Oo\033Ol\033OX\033OM", 1000, &cursor),
            "+-.*/,=\r");
  EXPECT_EQ(cursor, std::vector<bool>(8, false));
  // Typed text keeps them.
  decoder.typing = true;
  EXPECT_EQ(Decode(decoder, "\033Ok\033OM"), "+\r");
}

TEST(CallerKeys, LineEndsAreOneEnterAndDelIsBackspace) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> kCases[] = {
      {"Q\r", "Q\r"},     {"Q\r\n", "Q\r"},     {"Q\r\0"s, "Q\r"}, {"Q\n", "Q\r"},
      {"\r\r", "\r\r"},   {"\r\n\r\n", "\r\r"}, {"\n\n", "\r\r"},  {"\r\0\r\0"s, "\r\r"},
      {"AB\x7f", "AB\b"}, {"\b", "\b"},
  };
  for (const auto& [bytes, keys] : kCases) {
    CallerKeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, bytes), keys);
  }
  // The LF of a CR LF that the line delivers later is still part of that Enter.
  CallerKeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "Q\r", 1000), "Q\r");
  EXPECT_EQ(Decode(decoder, "\nN\r", 5000), "N\r");
}

TEST(CallerKeys, Utf8CharactersAreTheirCodePage437Bytes) {
  CallerKeyDecoder decoder;
  decoder.utf8 = true;
  EXPECT_EQ(Decode(decoder, "\xC3\xA9\xE2\x94\x80\xE2\x96\xA0\xC2\xA0x"), "\x82\xC4\xFE\xFFx");
  // Split over two arrivals.
  decoder.Feed(0xE2, 1000);
  decoder.Feed(0x96, 1000);
  EXPECT_FALSE(decoder.Ready(1010));
  decoder.Feed(0x88, 1020);
  ASSERT_TRUE(decoder.Ready(1020));
  EXPECT_EQ(decoder.Take().character, 0xDB);  // full block
  // Not in the code page, malformed, or cut off for good: nothing, and the rest survives.
  EXPECT_EQ(Decode(decoder,
                   "\xE2\x82\xAC"
                   "a\xC3"
                   "b\x80"
                   "c"),
            "abc");
  decoder.Feed(0xC3, 2000);
  EXPECT_FALSE(decoder.Ready(2010));
  EXPECT_FALSE(decoder.Ready(2000 + CallerKeyDecoder::kEscapeWaitMs));
  EXPECT_FALSE(decoder.Holding());
  // A code page 437 caller's bytes stay as they are.
  CallerKeyDecoder cp437;
  EXPECT_EQ(Decode(cp437, "\xC3\xA9\x82"), "\xC3\xA9\x82");
}

TEST(CallerKeys, TypingDropsCursorKeysOnly) {
  CallerKeyDecoder decoder;
  decoder.typing = true;
  EXPECT_EQ(Decode(decoder, "\033[A8\033[5~\033[D4\r"), "84\r");
  decoder.typing = false;
  EXPECT_EQ(Decode(decoder, "\033[A8"), "88");
}

}  // namespace

// A sequence that never ends is no key: what is held stays small however much of it comes
// within the Escape wait, and the bytes after it are read as typed.
TEST(CallerKeys, EndlessSequenceHoldsLittle) {
  CallerKeyDecoder decoder;
  std::string keys;
  std::size_t fed = 0, most_held = 0;
  for (int i = 0; i < 100000; ++i) {
    decoder.Feed(i == 0 ? 0x1B : i == 1 ? '[' : '1', 1000);
    ++fed;
    while (decoder.Ready(1000)) keys += static_cast<char>(decoder.Take().character);
    most_held = std::max(most_held, fed - keys.size());
  }
  EXPECT_LE(most_held, CallerKeyDecoder::kLongestSequence + 1);
  EXPECT_EQ(keys.substr(0, 3), "\033[1");  // every byte is a key of its own
}

}  // namespace door
