// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/command_file.h"

#include <gtest/gtest.h>

namespace zembral {
namespace {

// Command texts are parsed and the whole resulting list is compared with the expected one, so
// order and grid sizes count as well as kinds. Texts that must parse are rows of a table run
// through one parameterised test, which also wants an empty error; the text with a bad line has a
// test of its own.
constexpr Command kRedraw{CommandKind::kRedraw, {}};
constexpr Command kWrite{CommandKind::kWrite, {}};
constexpr Command kEsc{CommandKind::kEsc, {}};

struct ParseCase {
  const char* name;
  const char* text;
  std::vector<Command> commands;
};

// GoogleTest finds this overload by argument-dependent lookup and so prints a case by its name
// instead of dumping its bytes. It must stay in the namespace of ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseCommandsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandsTest, Commands) {
  CommandList list = ParseCommands(GetParam().text);
  EXPECT_EQ(list.error, "");
  EXPECT_EQ(list.commands, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParseCommandsTest,
    ::testing::Values(
        // What the door writes, one per picture mode.
        ParseCase{"DoorThree",
                  "2ARRANGE\r\nREDRAW\r\nWRITE\r\nESC\r\n",
                  {{CommandKind::kArrange, {2, 2}}, kRedraw, kWrite, kEsc}},
        ParseCase{"DoorEight",
                  "3ARRANGE\r\nREDRAW\r\nWRITE\r\nESC\r\n",
                  {{CommandKind::kArrange, {3, 3}}, kRedraw, kWrite, kEsc}},
        ParseCase{"DoorSquish",
                  "4ARRANGE\r\nREDRAW\r\nWRITE\r\nESC\r\n",
                  {{CommandKind::kArrange, {6, 5}}, kRedraw, kWrite, kEsc}},
        // Hand-written files: LF only, any case, blanks, empty lines, no final newline.
        ParseCase{"HandWritten",
                  "  3arrange \n\n\tRedraw\nwrite\nEsc",
                  {{CommandKind::kArrange, {3, 3}}, kRedraw, kWrite, kEsc}},
        // Nothing after ESC is read, not even a bad line; 1Ah ends the text.
        ParseCase{"NothingAfterEsc", "WRITE\r\nESC\r\nbogus\r\n", {kWrite, kEsc}},
        ParseCase{"EndOfFileByteEndsTheText",
                  "REDRAW\r\n\x1a"
                  "bogus",
                  {kRedraw}},
        ParseCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ParseCommandsTest, UnknownCommandNamesItsLine) {
  CommandList list = ParseCommands("3ARRANGE\r\n\r\n5ARRANGE\r\nWRITE\r\n");
  EXPECT_EQ(list.error, "line 3: unknown command \"5ARRANGE\"");
  // The command before the bad line is kept, and WRITE after it is not read.
  EXPECT_EQ(list.commands.size(), 1u);
}

}  // namespace
}  // namespace zembral
