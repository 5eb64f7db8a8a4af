// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/dos_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "zembral/tests/gif_fixtures.h"

namespace zembral {
namespace {

namespace fs = std::filesystem;

// The work directory as the door leaves it, seen from inside: the arguments are resolved
// against the current directory, as when the door starts us there.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::create_directories(root_.path() / "Work");
    for (const char* name : {"b.gif", "A.GIF", "C.Gif", "long picture name.gif", "D.TXT"})
      std::ofstream(root_.path() / "Work" / name) << "x";
    fs::create_directories(root_.path() / "Work" / "SUB.GIF");  // a directory is no picture
    std::ofstream(root_.path() / "Torban.gif") << "background";
    fs::current_path(root_.path() / "Work");
    files_ = platform::StandaloneFiles();
  }
  void TearDown() override { fs::current_path(saved_); }

  testing::TempDir root_;
  fs::path saved_;
  std::unique_ptr<platform::Files> files_;
};

TEST_F(DosFilesTest, PatternGivesDosNamesInNameOrder) {
  std::vector<DosFile> found = ExpandDosSpec(*files_, "*.GIF");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].dos_name, "A.GIF");
  EXPECT_EQ(found[1].dos_name, "B.GIF");
  EXPECT_EQ(found[2].dos_name, "C.GIF");
  // A long host name is shown by its alias and still reaches its file.
  EXPECT_NE(found[3].dos_name.find('~'), std::string::npos) << found[3].dos_name;
  EXPECT_EQ(found[3].host_path.filename(), "long picture name.gif");
  EXPECT_EQ(found[1].host_path.filename(), "b.gif");
  EXPECT_TRUE(ExpandDosSpec(*files_, "*.BMP").empty());
}

TEST_F(DosFilesTest, ParentPathResolvesWhateverTheCase) {
  fs::path host;
  ASSERT_TRUE(ResolveDosFile(*files_, "..\\TORBAN.GIF", host));
  EXPECT_EQ(fs::canonical(host), fs::canonical(root_.path() / "Torban.gif"));
  EXPECT_FALSE(ResolveDosFile(*files_, "..\\MISSING.GIF", host));
  EXPECT_FALSE(ResolveDosFile(*files_, "SUB.GIF", host));  // a directory
}

TEST_F(DosFilesTest, PlainNameThatIsMissingStillGetsAnEntry) {
  std::vector<DosFile> found = ExpandDosSpec(*files_, "gone.gif");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].dos_name, "GONE.GIF");
  EXPECT_TRUE(found[0].host_path.empty());
  found = ExpandDosSpec(*files_, "..\\torban.gif");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].dos_name, "TORBAN.GIF");
  EXPECT_FALSE(found[0].host_path.empty());
}

}  // namespace
}  // namespace zembral
