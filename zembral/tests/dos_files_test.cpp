// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/dos_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "zembral/tests/gif_fixtures.h"

namespace zembral {
namespace {

namespace fs = std::filesystem;

TEST(DosFilesTest, WildcardsMatchNameAndExtensionApart) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.GIF", "PIC.GIF", true},
      {"*.GIF", "pic.gif", true},
      {"*.GIF", "PIC.GIFF", false},
      {"*.GIF", "PIC", false},
      {"*.*", "PIC", true},
      {"*", "PIC", true},
      {"*", "PIC.GIF", false},
      {"P?C.GIF", "PXC.GIF", true},
      {"P?C.GIF", "PC.GIF", false},
      {"PIC*.G*", "PICTURE1.GIF", true},
      {"ZEMBRL00.GIF", "ZEMBRL00.GIF", true},
      {"A*B.GIF", "AXYZ.GIF", true},  // * ends the part
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(DosFilesTest, DosNames) {
  std::string upper;
  EXPECT_TRUE(IsDosName("pic-01.gif", &upper));
  EXPECT_EQ(upper, "PIC-01.GIF");
  for (const char* name : {"NOEXT", "A.B", "12345678.123", "{}~!#$%&.()@"})
    EXPECT_TRUE(IsDosName(name)) << name;
  for (const char* name :
       {"", ".GIF", "123456789.GIF", "A.GIFF", "A.B.C", "A B.GIF", "A+B.GIF", "PIC."})
    EXPECT_FALSE(IsDosName(name)) << name;
}

class DosFilesDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    root_ = std::make_unique<testing::TempDir>();
    fs::create_directories(root_->path() / "Work");
    for (const char* name : {"b.gif", "A.GIF", "C.Gif", "long-name-picture.gif", "D.TXT"})
      std::ofstream(root_->path() / "Work" / name) << "x";
    std::ofstream(root_->path() / "Torban.gif") << "background";
    fs::current_path(root_->path() / "Work");
  }
  void TearDown() override { fs::current_path(saved_); }

  fs::path saved_;
  std::unique_ptr<testing::TempDir> root_;
};

TEST_F(DosFilesDirTest, PatternGivesDosNamesInNameOrder) {
  std::vector<DosFile> files = ExpandDosSpec("*.GIF");
  ASSERT_EQ(files.size(), 3u);  // the long name is no DOS name; D.TXT does not match
  EXPECT_EQ(files[0].dos_name, "A.GIF");
  EXPECT_EQ(files[1].dos_name, "B.GIF");
  EXPECT_EQ(files[2].dos_name, "C.GIF");
  EXPECT_EQ(files[1].host_path.filename(), "b.gif");
  EXPECT_TRUE(ExpandDosSpec("*.BMP").empty());
}

TEST_F(DosFilesDirTest, ParentPathResolvesWhateverTheCase) {
  fs::path found;
  ASSERT_TRUE(ResolveDosFile("..\\TORBAN.GIF", found));
  EXPECT_EQ(fs::canonical(found), fs::canonical(root_->path() / "Torban.gif"));
  ASSERT_TRUE(ResolveDosFile("../WORK/A.GIF", found));
  EXPECT_FALSE(ResolveDosFile("..\\MISSING.GIF", found));
  EXPECT_FALSE(ResolveDosFile("..\\WORK", found));  // a directory is no file
  ASSERT_TRUE(ResolveDosFile((root_->path() / "Work" / "C.GIF").string(), found));  // host path
}

TEST_F(DosFilesDirTest, PlainNameThatIsMissingStillGetsAnEntry) {
  std::vector<DosFile> files = ExpandDosSpec("gone.gif");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].dos_name, "GONE.GIF");
  EXPECT_TRUE(files[0].host_path.empty());
  files = ExpandDosSpec("a.gif");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].host_path.empty());
}

}  // namespace
}  // namespace zembral
