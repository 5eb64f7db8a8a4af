// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using platform::host::DosNamesOf;
using platform::host::FcbForm;
using platform::host::FcbMatches;
using platform::host::IsShortName;

// Checks how host file names become DOS 8.3 names and how DOS wildcards select them. A name that
// already fits in either case counts as short; the others get a numbered alias from DosNamesOf,
// which works on a whole directory at once because each alias depends on its neighbours. Patterns
// and names are both brought into the FCB form before they are compared.
TEST(DosNames, ShortNames) {
  struct Case {
    const char* name;
    bool short_name;
  } cases[] = {
      {"TORBAN.GIF", true},   {"readme.txt", true}, {"A", true},          {"ABCDEFGH.IJK", true},
      {"$T$3600.WRK", true},  {"zembral", true},    {"ABCDEFGHI", false}, {"A.ABCD", false},
      {"A.B.C", false},       {"FOO.", false},      {".bashrc", false},   {"my pic.gif", false},
      {"caf\xc3\xa9", false}, {"a+b.txt", false},   {"", false},          {"x.tar.gz", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShortName(c.name), c.short_name) << c.name;
}

TEST(DosNames, AliasesAreUniqueStableAndFollowSortedOrder) {
  std::vector<std::string> names = {"README.TXT",
                                    "Readme.txt",
                                    "readme.txt",
                                    "My Holiday Pictures",
                                    "Picture of the day.gif",
                                    "Picture of the night.gif",
                                    ".profile",
                                    "x.tar.gz",
                                    "README~1.TXT"};
  // The result runs parallel to the input, and the aliases are numbered in this order, so the list
  // has to be sorted before the call.
  std::sort(names.begin(), names.end());
  std::vector<std::string> dos = DosNamesOf(names);
  ASSERT_EQ(dos.size(), names.size());
  std::set<std::string> distinct(dos.begin(), dos.end());
  EXPECT_EQ(distinct.size(), dos.size());
  // Finds the alias by the host name's index. The name must be in the list, or the index would lie
  // one past the end.
  auto of = [&](const std::string& host) {
    return dos[std::find(names.begin(), names.end(), host) - names.begin()];
  };
  EXPECT_EQ(of("README.TXT"), "README.TXT");
  EXPECT_EQ(of("README~1.TXT"), "README~1.TXT");  // a real host name keeps its own name
  // Number 1 is already taken by the real README~1.TXT, so the first alias made here gets number
  // 2.
  EXPECT_EQ(of("Readme.txt"), "README~2.TXT");    // sorted: "Readme" before "readme"
  EXPECT_EQ(of("readme.txt"), "README~3.TXT");
  EXPECT_EQ(of("My Holiday Pictures"), "MYHOLI~1");
  EXPECT_EQ(of("Picture of the day.gif"), "PICTUR~1.GIF");
  EXPECT_EQ(of("Picture of the night.gif"), "PICTUR~2.GIF");
  EXPECT_EQ(of(".profile"), "PROFIL~1");
  EXPECT_EQ(of("x.tar.gz"), "XTAR~1.GZ");
  EXPECT_EQ(DosNamesOf(names), dos);  // another run, another node: the same aliases
}

TEST(DosNames, ManySimilarNamesShortenTheBase) {
  std::vector<std::string> names;
  // Starting at 100000 keeps every number at six digits, so text order equals numeric order and
  // entry i gets alias number i + 1.
  for (int i = 0; i < 12000; ++i)
    names.push_back("holiday picture " + std::to_string(100000 + i) + ".gif");
  std::sort(names.begin(), names.end());
  std::vector<std::string> dos = DosNamesOf(names);
  EXPECT_EQ(dos[0], "HOLIDA~1.GIF");
  // The base and its suffix share eight characters: "~10" leaves five for HOLID, and "~12000"
  // leaves two for HO.
  EXPECT_EQ(dos[9], "HOLID~10.GIF");
  EXPECT_EQ(dos[11999], "HO~12000.GIF");
  std::set<std::string> distinct(dos.begin(), dos.end());
  EXPECT_EQ(distinct.size(), dos.size());
  for (const std::string& name : dos) EXPECT_TRUE(IsShortName(name)) << name;
}

// A star fills the rest of its field, so the N in T*N is ignored and TXYZ matches. A question mark
// also accepts a missing character, as A?.* does with A.TXT. A pattern without an extension asks
// for an empty one, so * alone does not match TORBAN.GIF.
TEST(DosNames, PatternsMatchBothFields) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "TORBAN.GIF", true},
      {"*.*", "ZEMBRAL", true},
      {"*.GIF", "TORBAN.GIF", true},
      {"*.gif", "TORBAN.GIF", true},
      {"*.GIF", "TORBAN.GI", false},
      {"*", "ZEMBRAL", true},
      {"*", "TORBAN.GIF", false},
      {"T?RBAN.*", "TORBAN.LOG", true},
      {"T*N.GIF", "TXYZ.GIF", true},
      {"A?.*", "A.TXT", true},
      {"*.G?F", "X.GIF", true},
      {"*.G?", "X.G", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*.GIF", "..", false},
      {"TORBAN.GIF", "TORBAN.GIF", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FcbMatches(FcbForm(c.pattern), FcbForm(c.name)), c.matches)
        << c.pattern << " " << c.name;
  }
}

}  // namespace
