// SPDX-License-Identifier: GPL-3.0-or-later
// The host file services: names, drives, find first/next, sharing, attributes.
#include "platform/host/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "tests/fakes/host_drive_files.h"

namespace {

using namespace platform;

class HostFiles : public ::testing::Test {
 protected:
  std::string ReadAll(std::string_view path) {
    uint16_t handle = 0;
    if (files.Open(path, 0x40, handle) != kDosOk) return "<closed>";
    std::string out(4096, '\0');
    uint32_t got = 0;
    files.Read(handle, out.data(), 4096, got);
    files.Close(handle);
    out.resize(got);
    return out;
  }
  std::map<std::string, uint8_t> List(std::string_view pattern, uint8_t mask) {
    std::map<std::string, uint8_t> out;
    FindData found;
    for (uint16_t r = files.FindFirst(pattern, mask, found); r == kDosOk;
         r = files.FindNext(found)) {
      EXPECT_TRUE(out.emplace(found.name, found.Attribute()).second) << found.name;
    }
    return out;
  }
  HostDriveFiles files;
};

TEST_F(HostFiles, NamesResolveExactlyCaselesslyAndThroughAliases) {
  files.WriteHostFile("pics/README.TXT", "upper");
  files.WriteHostFile("pics/readme.txt", "lower");
  files.WriteHostFile("pics/Summer Holiday Picture.gif", "summer");
  files.WriteHostFile("pics/Summer Holiday Portrait.gif", "portrait");
  files.WriteHostFile("pics/Sunset.Gif", "sunset");
  auto listed = List("C:\\PICS\\*.*", 0x10);
  std::map<std::string, uint8_t> expected = {
      {".", kAttrDirectory}, {"..", kAttrDirectory}, {"README.TXT", 0}, {"README~1.TXT", 0},
      {"SUMMER~1.GIF", 0},   {"SUMMER~2.GIF", 0},    {"SUNSET.GIF", 0}};
  EXPECT_EQ(listed, expected);
  // Each alias opens its own file, through either kind of separator and any case.
  EXPECT_EQ(ReadAll("C:\\PICS\\README.TXT"), "upper");
  EXPECT_EQ(ReadAll("c:/pics/readme~1.txt"), "lower");
  EXPECT_EQ(ReadAll("C:\\PICS\\readme.txt"), "lower");  // exact host name first
  EXPECT_EQ(ReadAll("\\Pics\\SUMMER~1.GIF"), "summer");
  EXPECT_EQ(ReadAll("pics\\summer~2.gif"), "portrait");
  EXPECT_EQ(ReadAll("/pics/Summer Holiday Portrait.gif"), "portrait");
  EXPECT_EQ(ReadAll("C:\\PICS\\SUNSET.GIF"), "sunset");
  EXPECT_EQ(ReadAll("C:\\PICS.\\SUNSET.GIF. "), "sunset");  // trailing dots and blanks
  EXPECT_EQ(files.HostPath("C:\\PICS\\SUMMER~2.GIF"),
            files.HostFile("pics/Summer Holiday Portrait.gif"));
  EXPECT_EQ(files.HostPath("/PICS/new file.txt"), files.HostFile("pics/new file.txt"));
  EXPECT_EQ(files.DosPath(files.HostFile("pics/Summer Holiday Picture.gif")),
            "C:\\PICS\\SUMMER~1.GIF");
}

TEST_F(HostFiles, ViewFollowsChangesByOtherProcesses) {
  files.WriteHostFile("a/Long name one.txt", "1");
  EXPECT_EQ(ReadAll("\\A\\LONGNA~1.TXT"), "1");
  // Another node renames the file behind the door's back; the cached view must notice.
  std::filesystem::rename(files.HostFile("a/Long name one.txt"),
                          files.HostFile("a/Long name two.txt"));
  files.WriteHostFile("a/Long name three.txt", "3");
  // "three" sorts before "two", so number 1 now belongs to the new file, and the renamed one,
  // which still holds "1", moves to number 2.
  EXPECT_EQ(ReadAll("\\A\\LONGNA~1.TXT"), "3");
  EXPECT_EQ(ReadAll("\\A\\LONGNA~2.TXT"), "1");
}

TEST_F(HostFiles, AliasesStayWhileTheDoorDeletesOneByOne) {
  for (const char* name : {"Long name a.gif", "Long name b.gif", "Long name c.gif"}) {
    files.WriteHostFile(std::string("w/") + name, name);
  }
  EXPECT_EQ(files.Delete("\\W\\LONGNA~1.GIF"), kDosOk);
  EXPECT_EQ(ReadAll("\\W\\LONGNA~2.GIF"), "Long name b.gif");
  EXPECT_EQ(files.Delete("\\W\\LONGNA~2.GIF"), kDosOk);
  EXPECT_EQ(ReadAll("\\W\\LONGNA~3.GIF"), "Long name c.gif");
  // A new process numbers afresh in sorted order.
  host::HostFilesSettings settings;
  settings.drives[2] = files.Root();
  auto fresh = host::MakeHostFiles(settings);
  EXPECT_EQ(fresh->HostPath("\\W\\LONGNA~1.GIF"), files.HostFile("w/Long name c.gif"));
}

TEST_F(HostFiles, FindMasksAndDotEntries) {
  files.WriteHostFile("d/PLAIN.TXT", "");
  files.WriteHostFile("d/.hidden", "");
  files.WriteHostFile("d/SUB/X", "");
  files.WriteHostFile("d/SYS.BIN", "");
  ASSERT_EQ(files.SetAttributes("\\D\\SYS.BIN", kAttrSystem), kDosOk);
  ASSERT_EQ(files.SetAttributes("\\D\\PLAIN.TXT", kAttrReadOnly | kAttrArchive), kDosOk);
  auto names = [](const std::map<std::string, uint8_t>& m) {
    std::string out;
    for (auto& [name, attr] : m) out += name + " ";
    return out;
  };
  EXPECT_EQ(names(List("\\D\\*.*", 0x00)), "PLAIN.TXT ");
  EXPECT_EQ(names(List("\\D\\*.*", 0x10)), ". .. PLAIN.TXT SUB ");
  EXPECT_EQ(names(List("\\D\\*.*", 0x2F)), "HIDDEN~1 PLAIN.TXT SYS.BIN ");
  EXPECT_EQ(names(List("\\D\\*.*", 0x3F)), ". .. HIDDEN~1 PLAIN.TXT SUB SYS.BIN ");
  EXPECT_EQ(names(List("\\D\\*", 0x3F)), ". .. HIDDEN~1 SUB ");
  EXPECT_EQ(names(List("\\*.*", 0x10)), "D ");  // no dot entries in a drive's root
  auto all = List("\\D\\*.*", 0x3F);
  EXPECT_EQ(all["PLAIN.TXT"], kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(all["SYS.BIN"], kAttrSystem);
  EXPECT_EQ(all["HIDDEN~1"], kAttrHidden);
  EXPECT_EQ(all["SUB"], kAttrDirectory);
  FindData found;
  EXPECT_EQ(files.FindFirst("\\D\\*.GIF", 0x3F, found), kDosNoMoreFiles);
  EXPECT_EQ(files.FindFirst("\\NOWHERE\\*.*", 0x3F, found), kDosPathNotFound);
  files.WriteHostFile("d/SUB/BIG.DAT", std::string(3000, 'x'));
  ASSERT_EQ(files.FindFirst("\\d\\sub\\big.dat", 0x00, found), kDosOk);
  EXPECT_EQ(found.name, "BIG.DAT");
  EXPECT_EQ(found.Size(), 3000u);
  EXPECT_GE(found.Date() >> 9, 2020 - 1980);
  EXPECT_EQ(files.FindNext(found), kDosNoMoreFiles);
}

// Searches whose mask needs no stored attribute list entries before reading their details;
// what they list, and the details read afterwards, must be what a search reading every entry
// at once finds.
TEST_F(HostFiles, DetailsReadLaterMatchTheEntry) {
  files.WriteHostFile("d/RO.TXT", "12345");
  files.WriteHostFile("d/HID.TXT", "");
  files.WriteHostFile("d/SYS.BIN", "");
  files.WriteHostFile("d/SUB/X", "");
  files.WriteHostFile("d/GONE.TXT", "");
  ASSERT_EQ(files.SetAttributes("\\D\\RO.TXT", kAttrReadOnly | kAttrArchive), kDosOk);
  ASSERT_EQ(files.SetAttributes("\\D\\HID.TXT", kAttrHidden), kDosOk);
  ASSERT_EQ(files.SetAttributes("\\D\\SYS.BIN", kAttrSystem), kDosOk);
  std::filesystem::create_symlink("RO.TXT", files.HostFile("d/LINK.TXT"));
  std::filesystem::create_symlink("MISSING", files.HostFile("d/DEAD.TXT"));

  // Each entry alone, as a search for its very name reads it.
  auto alone = [&](const std::string& name) {
    FindData found;
    EXPECT_EQ(files.FindFirst("\\D\\" + name, 0x3F, found), kDosOk) << name;
    return found;
  };
  std::vector<FindData> listed;
  FindData found;
  for (uint16_t r = files.FindFirst("\\D\\*.*", 0x3F, found); r == kDosOk;
       r = files.FindNext(found)) {
    if (found.name != "." && found.name != "..") listed.push_back(found);
  }
  EXPECT_EQ(found.search, nullptr);
  std::map<std::string, uint8_t> attributes;
  for (const FindData& entry : listed) {
    if (entry.name == "GONE.TXT") continue;
    FindData single = alone(entry.name);
    EXPECT_EQ(entry.Attribute(), single.Attribute()) << entry.name;
    EXPECT_EQ(entry.Size(), single.Size()) << entry.name;
    EXPECT_EQ(entry.Date(), single.Date()) << entry.name;
    EXPECT_EQ(entry.Time(), single.Time()) << entry.name;
    EXPECT_EQ(entry.is_link, single.is_link) << entry.name;
    attributes[entry.name] = entry.Attribute();
  }
  std::map<std::string, uint8_t> expected = {{"HID.TXT", kAttrHidden},
                                             {"LINK.TXT", kAttrReadOnly | kAttrArchive},
                                             {"RO.TXT", kAttrReadOnly | kAttrArchive},
                                             {"SUB", kAttrDirectory},
                                             {"SYS.BIN", kAttrSystem}};
  EXPECT_EQ(attributes, expected);  // the dangling link is not listed
  EXPECT_EQ(alone("RO.TXT").Size(), 5u);
  EXPECT_GE(alone("RO.TXT").Date() >> 9, 2020 - 1980);

  // Listed, then gone before its details were read: what its directory entry told.
  auto gone = std::find_if(listed.begin(), listed.end(),
                           [](const FindData& e) { return e.name == "GONE.TXT"; });
  ASSERT_NE(gone, listed.end());
  std::filesystem::remove(files.HostFile("d/GONE.TXT"));
  EXPECT_EQ(gone->Attribute(), 0);
  EXPECT_EQ(gone->Size(), 0u);

  // Masks that lack hidden, system or directory decide on the real attributes.
  auto names = [&](uint8_t mask) {
    std::string out;
    for (auto& [name, attr] : List("\\D\\*.*", mask)) out += name + " ";
    return out;
  };
  EXPECT_EQ(names(0x00), "LINK.TXT RO.TXT ");
  EXPECT_EQ(names(0x02), "HID.TXT LINK.TXT RO.TXT ");
  EXPECT_EQ(names(0x10), ". .. LINK.TXT RO.TXT SUB ");
  EXPECT_EQ(names(0x26), "HID.TXT LINK.TXT RO.TXT SYS.BIN ");
}

TEST_F(HostFiles, ErrorCodes) {
  files.WriteHostFile("dir/FILE.TXT", "x");
  uint16_t handle = 0;
  EXPECT_EQ(files.Open("\\DIR\\MISSING.TXT", 0x40, handle), kDosFileNotFound);
  EXPECT_EQ(files.Open("\\NODIR\\FILE.TXT", 0x40, handle), kDosPathNotFound);
  EXPECT_EQ(files.Open("\\DIR\\FILE.TXT\\X", 0x40, handle), kDosPathNotFound);
  EXPECT_EQ(files.Open("\\DIR", 0x40, handle), kDosAccessDenied);
  EXPECT_EQ(files.Open("\\DIR\\FILE.TXT", 0x03, handle), kDosInvalidAccess);
  EXPECT_EQ(files.Open("Q:\\FILE.TXT", 0x40, handle), kDosPathNotFound);
  EXPECT_EQ(files.Open("\\..\\FILE.TXT", 0x40, handle), kDosPathNotFound);
  EXPECT_EQ(files.Close(77), kDosInvalidHandle);
  ASSERT_EQ(files.Open("\\DIR\\FILE.TXT", 0x40, handle), kDosOk);
  uint32_t done = 0;
  EXPECT_EQ(files.Write(handle, "y", 1, done), kDosAccessDenied);  // opened for reading
  EXPECT_EQ(files.Close(handle), kDosOk);
  EXPECT_EQ(files.Close(handle), kDosInvalidHandle);
  EXPECT_EQ(files.CreateNew("\\DIR\\file.txt", 0, handle), kDosFileExists);
  EXPECT_EQ(files.Rename("\\DIR\\FILE.TXT", "\\DIR\\FILE.TXT"), kDosAccessDenied);
  EXPECT_EQ(files.MakeDirectory("\\DIR"), kDosAccessDenied);
  EXPECT_EQ(files.MakeDirectory("\\NODIR\\SUB"), kDosPathNotFound);
  EXPECT_EQ(files.RemoveDirectory("\\DIR"), kDosAccessDenied);  // not empty
  EXPECT_EQ(files.ChangeDirectory("\\DIR"), kDosOk);
  EXPECT_EQ(files.RemoveDirectory("C:\\DIR"), kDosCurrentDirectory);
  EXPECT_EQ(files.ChangeDirectory("\\DIR\\FILE.TXT"), kDosPathNotFound);
  EXPECT_EQ(files.SelectDrive(16), kDosInvalidDrive);
  EXPECT_EQ(files.Delete("FILE.TXT"), kDosOk);  // relative to C:\DIR
  EXPECT_EQ(files.Delete("FILE.TXT"), kDosFileNotFound);
}

TEST_F(HostFiles, ReadOnlyRefusesWritingWhoeverRunsTheDoor) {
  files.WriteHostFile("RO.TXT", "keep");
  ASSERT_EQ(files.SetAttributes("RO.TXT", kAttrReadOnly), kDosOk);
  struct stat st;
  ASSERT_EQ(stat(files.HostFile("RO.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  uint16_t handle = 0;
  for (uint8_t mode : {0x01, 0x02, 0x12, 0x41, 0x42}) {
    EXPECT_EQ(files.Open("RO.TXT", mode, handle), kDosAccessDenied) << int(mode);
  }
  EXPECT_EQ(files.Create("RO.TXT", 0, handle), kDosAccessDenied);
  EXPECT_EQ(files.Delete("RO.TXT"), kDosAccessDenied);
  EXPECT_EQ(files.ReadHostFile("RO.TXT"), "keep");
  ASSERT_EQ(files.Open("RO.TXT", 0x40, handle), kDosOk);
  files.Close(handle);
  ASSERT_EQ(files.SetAttributes("RO.TXT", 0), kDosOk);
  uint8_t attributes = 0xFF;
  ASSERT_EQ(files.GetAttributes("RO.TXT", attributes), kDosOk);
  EXPECT_EQ(attributes, 0);
  EXPECT_EQ(files.Open("RO.TXT", 0x42, handle), kDosOk);
  files.Close(handle);
}

TEST_F(HostFiles, SharingModesBetweenOpens) {
  files.WriteHostFile("SHARED.DAT", "x");
  struct Case {
    uint8_t first;
    uint8_t second;
    uint16_t result;
  } cases[] = {
      {0x10, 0x40, kDosAccessDenied},  // deny all refuses a reader
      {0x40, 0x10, kDosAccessDenied},  // deny all refused while a reader is there
      {0x20, 0x40, kDosOk},            // deny write lets readers in
      {0x20, 0x41, kDosAccessDenied},  // ... but no writer
      {0x41, 0x20, kDosAccessDenied},  // deny write refused while a writer is there
      {0x40, 0x20, kDosOk},
      {0x31, 0x41, kDosOk},  // deny read lets writers in
      {0x31, 0x40, kDosAccessDenied},
      {0x00, 0x41, kDosOk},  // compatibility mode counts as deny none
      {0x02, 0x10, kDosAccessDenied},
      {0x42, 0x42, kDosOk},
      {0x21, 0x21, kDosAccessDenied},  // two log appenders with write, deny write
  };
  for (const Case& c : cases) {
    uint16_t a = 0, b = 0;
    ASSERT_EQ(files.Open("SHARED.DAT", c.first, a), kDosOk);
    uint16_t result = files.Open("shared.dat", c.second, b);
    EXPECT_EQ(result, c.result) << std::hex << int(c.first) << " then " << int(c.second);
    // Only a refusal by another open's sharing mode says so: that one passes.
    EXPECT_EQ(files.ExtendedError(), result == kDosOk ? kDosOk : kDosSharingViolation);
    if (result == kDosOk) files.Close(b);
    files.Close(a);
    ASSERT_EQ(files.Open("SHARED.DAT", c.second, b), kDosOk);  // free again once closed
    files.Close(b);
  }
  // The records go with the last close.
  EXPECT_TRUE(std::filesystem::is_empty(files.ShareDirectory()));
  // Create truncates only what the sharing allows.
  uint16_t holder = 0, created = 0;
  ASSERT_EQ(files.Open("SHARED.DAT", 0x10, holder), kDosOk);
  EXPECT_EQ(files.Create("SHARED.DAT", 0, created), kDosAccessDenied);
  EXPECT_EQ(files.ExtendedError(), kDosSharingViolation);
  EXPECT_EQ(files.ReadHostFile("SHARED.DAT"), "x");
  files.Close(holder);
}

// Refusals of the file system itself are access denied too, but never a sharing violation:
// waiting does not make them pass.
TEST_F(HostFiles, RefusalsOfTheFileSystemAreNoSharingViolation) {
  files.WriteHostFile("RO.TXT", "ro");
  ASSERT_EQ(files.SetAttributes("RO.TXT", kAttrReadOnly), kDosOk);
  files.WriteHostFile("LOCKED/IN.TXT", "x");
  ASSERT_EQ(chmod(files.HostFile("LOCKED").c_str(), 0500), 0);
  const bool root = geteuid() == 0;  // root passes directory permissions
  struct Case {
    const char* what;
    char kind;
    const char* path;
    uint8_t mode;
  } cases[] = {
      {"read-only file", 'O', "RO.TXT", 0x21},
      {"a directory", 'O', "LOCKED", 0x40},
      {"create over a read-only file", 'C', "RO.TXT", 0},
      {"create in a read-only directory", 'C', "LOCKED\\NEW.TXT", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (root && std::string_view(c.path).starts_with("LOCKED\\")) continue;
    uint16_t handle = 0;
    uint16_t result =
        c.kind == 'O' ? files.Open(c.path, c.mode, handle) : files.Create(c.path, c.mode, handle);
    EXPECT_EQ(result, kDosAccessDenied);
    EXPECT_EQ(files.ExtendedError(), kDosAccessDenied);
  }
  chmod(files.HostFile("LOCKED").c_str(), 0700);
}

// What each host failure is to the door: the file system's refusals are access denied, a
// failing device is a critical error (of the transfer, where there is one).
// A copy moves a file whole (in the kernel, or by hand where it cannot), and refuses what is
// no file before a byte moves, however it is reached: a link to /dev/zero would never end.
TEST_F(HostFiles, CopyMovesFilesAndRefusesDevices) {
  std::string picture(300000, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 % 251);
  files.WriteHostFile("SRC.GIF", picture);
  std::filesystem::create_symlink("/dev/zero", files.HostFile("ZERO.GIF"));
  struct Case {
    const char* source;
    uint32_t most;
    uint16_t result;
    std::size_t copied;
  } cases[] = {
      {"C:\\SRC.GIF", 0xFFFFFFFF, kDosOk, picture.size()},
      {"C:\\SRC.GIF", 1000, kDosOk, 1000},  // no further than asked
      {"C:\\ZERO.GIF", 0xFFFFFFFF, kDosAccessDenied, 0},
  };
  for (const Case& c : cases) {
    uint16_t in = 0, out = 0;
    ASSERT_EQ(files.Open(c.source, kOpenReadDenyNone, in), kDosOk) << c.source;
    ASSERT_EQ(files.Create("C:\\DST.GIF", 0, out), kDosOk);
    uint32_t done = 99;
    EXPECT_EQ(files.Copy(in, out, c.most, done), c.result) << c.source;
    EXPECT_EQ(done, c.copied) << c.source;
    EXPECT_EQ(files.Close(in), kDosOk);
    EXPECT_EQ(files.Close(out), kDosOk);
    EXPECT_EQ(files.ReadHostFile("DST.GIF"), picture.substr(0, c.copied)) << c.source;
  }
  uint16_t in = 0, out = 0;
  ASSERT_EQ(files.Open("C:\\SRC.GIF", kOpenReadDenyNone, in), kDosOk);
  ASSERT_EQ(files.Open("C:\\DST.GIF", kOpenReadDenyNone, out), kDosOk);
  uint32_t done = 0;
  EXPECT_EQ(files.Copy(in, out, 100, done), kDosAccessDenied);  // not open for writing
  EXPECT_EQ(files.Close(in), kDosOk);
  EXPECT_EQ(files.Close(out), kDosOk);
}

// A held directory is its maker's until the maker ends: another holder (here a second
// instance of the services, as another process would be) cannot take it, and can once the
// maker is gone. A directory made without a hold is anyone's to take; removing it ends the
// hold.
TEST_F(HostFiles, HeldDirectoriesStayTheirMakers) {
  auto instance = [&] {
    host::HostFilesSettings settings;
    settings.drives[2] = files.Root();
    settings.working_directory = files.Root();
    return host::MakeHostFiles(settings);
  };
  auto maker = instance();
  ASSERT_EQ(maker->MakeHeldDirectory("C:\\$T$1.WRK"), kDosOk);
  EXPECT_EQ(files.MakeHeldDirectory("C:\\$T$1.WRK"), kDosAccessDenied);  // taken
  // Made under a private name and renamed into place: nothing else is left beside it.
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(files.Root()))
    entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"$T$1.WRK"});
  EXPECT_EQ(files.TakeDirectory("C:\\$T$1.WRK"), kDosAccessDenied);
  EXPECT_EQ(files.TakeDirectory("C:\\$T$2.WRK"), kDosPathNotFound);
  maker.reset();  // the maker ends, as a killed door does
  EXPECT_EQ(files.TakeDirectory("C:\\$T$1.WRK"), kDosOk);
  EXPECT_EQ(instance()->TakeDirectory("C:\\$T$1.WRK"), kDosAccessDenied);
  EXPECT_EQ(files.RemoveDirectory("C:\\$T$1.WRK"), kDosOk);

  ASSERT_EQ(files.MakeDirectory("C:\\$T$3.WRK"), kDosOk);  // made, never held
  auto other = instance();
  EXPECT_EQ(other->TakeDirectory("C:\\$T$3.WRK"), kDosOk);
  EXPECT_EQ(files.TakeDirectory("C:\\$T$3.WRK"), kDosAccessDenied);
  EXPECT_EQ(other->RemoveDirectory("C:\\$T$3.WRK"), kDosOk);
  ASSERT_EQ(files.MakeHeldDirectory("C:\\$T$3.WRK"), kDosOk);  // the name is free again
  EXPECT_EQ(instance()->TakeDirectory("C:\\$T$3.WRK"), kDosAccessDenied);
}

TEST(HostErrors, HostErrorsMapToDosErrors) {
  using host::DosErrorOf;
  using host::HostCall;
  struct Case {
    int error;
    HostCall call;
    uint16_t dos;
  } cases[] = {
      {ENOENT, HostCall::Other, kDosFileNotFound},     {ENOTDIR, HostCall::Other, kDosPathNotFound},
      {EMFILE, HostCall::Other, kDosTooManyOpenFiles}, {EXDEV, HostCall::Other, kDosNotSameDevice},
      {EACCES, HostCall::Other, kDosAccessDenied},     {EPERM, HostCall::Other, kDosAccessDenied},
      {EROFS, HostCall::Write, kDosWriteProtected},    {ENOSPC, HostCall::Other, kDosAccessDenied},
      {EDQUOT, HostCall::Other, kDosAccessDenied},     {EISDIR, HostCall::Other, kDosAccessDenied},
      {EIO, HostCall::Other, kDosGeneralFailure},      {EIO, HostCall::Read, kDosReadFault},
      {EIO, HostCall::Write, kDosWriteFault},          {ENXIO, HostCall::Other, kDosDriveNotReady},
      {ENOMEDIUM, HostCall::Read, kDosDriveNotReady},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorOf(c.error, c.call), c.dos) << std::strerror(c.error);
  }
  EXPECT_TRUE(IsCriticalError(DosErrorOf(EIO)));
  EXPECT_FALSE(IsCriticalError(DosErrorOf(EACCES)));
}

TEST_F(HostFiles, WritingTruncatingAndAppending) {
  uint16_t handle = 0;
  ASSERT_EQ(files.Create("NEW File.txt", 0, handle), kDosOk);
  uint32_t done = 0, position = 0, size = 0;
  ASSERT_EQ(files.Write(handle, "hello world", 11, done), kDosOk);
  EXPECT_EQ(done, 11u);
  ASSERT_EQ(files.Seek(handle, 5, kSeekFromStart, position), kDosOk);
  ASSERT_EQ(files.Write(handle, nullptr, 0, done), kDosOk);  // cuts at the position
  ASSERT_EQ(files.Append(handle, "!", 1, done), kDosOk);
  ASSERT_EQ(files.Size(handle, size), kDosOk);
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(files.Seek(handle, 0, kSeekFromCurrent, position), kDosOk);
  EXPECT_EQ(position, 6u);
  // After an append, a write goes to the position again, not to the end.
  ASSERT_EQ(files.Seek(handle, 0, kSeekFromStart, position), kDosOk);
  ASSERT_EQ(files.Write(handle, "J", 1, done), kDosOk);
  files.Close(handle);
  EXPECT_EQ(files.ReadHostFile("NEW File.txt"), "Jello!");  // created under the name given
}

TEST_F(HostFiles, UniqueFilesAreNewFilesOfTheirOwnNames) {
  ASSERT_EQ(files.MakeDirectory("\\SWAP"), kDosOk);
  const auto first = files.CreateUnique("C:\\SWAP\\", kAttrHidden);
  const auto second = files.CreateUnique("C:\\SWAP\\", 0);
  ASSERT_TRUE(first.Ok());
  ASSERT_TRUE(second.Ok());
  EXPECT_NE(first.Value().path, second.Value().path);
  EXPECT_NE(first.Value().handle, second.Value().handle);
  for (const auto* file : {&first.Value(), &second.Value()}) {
    EXPECT_TRUE(file->path.starts_with("C:\\SWAP\\")) << file->path;
    EXPECT_EQ(file->path.size(), std::string("C:\\SWAP\\").size() + 8) << file->path;
    uint32_t done = 0;
    EXPECT_EQ(files.Write(file->handle, "ab", 2, done), kDosOk);  // open for writing
    EXPECT_EQ(files.Close(file->handle), kDosOk);
  }
  uint8_t attributes = 0;
  ASSERT_EQ(files.GetAttributes(first.Value().path, attributes), kDosOk);
  EXPECT_EQ(attributes, kAttrHidden);
  ASSERT_EQ(files.GetAttributes(second.Value().path, attributes), kDosOk);
  EXPECT_EQ(attributes, 0);
  EXPECT_EQ(files.CreateUnique("C:\\NOSWAP\\", 0).Error(), kDosPathNotFound);
}

TEST_F(HostFiles, ProgramsWithoutExtensionAnswerToComAndExe) {
  files.WriteHostFile("bin/zembral", "#!/bin/sh\n");
  files.WriteHostFile("bin/notes", "text");
  std::filesystem::permissions(files.HostFile("bin/zembral"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  uint8_t attributes = 0;
  EXPECT_EQ(files.GetAttributes("\\BIN\\ZEMBRAL.EXE", attributes), kDosOk);
  EXPECT_EQ(files.GetAttributes("\\BIN\\zembral.com", attributes), kDosOk);
  EXPECT_EQ(files.GetAttributes("\\BIN\\NOTES.EXE", attributes), kDosFileNotFound);
  EXPECT_EQ(files.HostPath("C:\\BIN\\ZEMBRAL.EXE"), files.HostFile("bin/zembral"));
  FindData found;
  ASSERT_EQ(files.FindFirst("\\BIN\\ZEMBRAL.EXE", 0x16, found), kDosOk);
}

TEST_F(HostFiles, SymbolicLinksAreDeletedNotFollowed) {
  files.WriteHostFile("target/KEEP.TXT", "keep");
  std::filesystem::create_directory(files.HostFile("tree"));
  std::filesystem::create_directory_symlink(files.HostFile("target"), files.HostFile("tree/LINK"));
  auto listed = List("\\TREE\\*.*", 0x10);
  ASSERT_EQ(listed.count("LINK"), 1u);
  FindData found;
  ASSERT_EQ(files.FindFirst("\\TREE\\LINK", 0x10, found), kDosOk);
  EXPECT_TRUE(found.is_link);
  EXPECT_EQ(files.RemoveDirectory("\\TREE\\LINK"), kDosPathNotFound);
  EXPECT_EQ(files.Delete("\\TREE\\LINK"), kDosOk);
  EXPECT_FALSE(files.HostExists("tree/LINK"));
  EXPECT_EQ(files.ReadHostFile("target/KEEP.TXT"), "keep");
}

TEST(HostFilesDrives, MappingCurrentDirectoryAndEnvironment) {
  HostDriveFiles scratch;  // only for its temporary directory
  scratch.WriteHostFile("bbs/node1/X", "");
  scratch.WriteHostFile("tools/Long Tool Dir/Y", "");
  host::HostFilesSettings settings;
  settings.drives[2] = "/";
  settings.drives[3] = scratch.HostFile("bbs");
  settings.working_directory = scratch.HostFile("bbs/node1");
  settings.environment = {"PATH=" + scratch.HostFile("tools/Long Tool Dir") +
                              ":/nowhere/bin::" + scratch.HostFile("bbs"),
                          "TMP=" + scratch.HostFile("bbs/node1"), "HOME=/root", "COMSPEC="};
  auto files = host::MakeHostFiles(settings);
  // The most specific drive reaches the working directory.
  EXPECT_EQ(files->CurrentDrive(), 3);
  std::string dir;
  ASSERT_EQ(files->CurrentDirectory(0, dir), kDosOk);
  EXPECT_EQ(dir, "NODE1");
  EXPECT_EQ(files->HostPath("X"), scratch.HostFile("bbs/node1/X"));
  EXPECT_EQ(files->HostPath("D:\\NODE1\\X"),
            files->HostPath("C:" + scratch.HostFile("bbs/node1/X")));
  EXPECT_EQ(files->HostPath("E:\\X"), "");
  EXPECT_EQ(files->ChangeDirectory("D:\\"), kDosOk);
  ASSERT_EQ(files->CurrentDirectory(4, dir), kDosOk);  // D:
  EXPECT_EQ(dir, "");
  EXPECT_EQ(files->SelectDrive(2), kDosOk);
  FindData found;
  bool tmp_listed = false;
  for (uint16_t r = files->FindFirst("\\*.*", 0x10, found); r == kDosOk;
       r = files->FindNext(found)) {
    tmp_listed = tmp_listed || (found.name == "TMP" && found.Attribute() == kAttrDirectory);
  }
  EXPECT_TRUE(tmp_listed);  // the host root "/" is the root of C:
  ASSERT_EQ(files->CurrentDirectory(0, dir), kDosOk);
  EXPECT_EQ(dir, "");  // C: starts at its root when the working directory is on another drive
  std::string tools = files->DosPath(scratch.HostFile("tools/Long Tool Dir"));
  EXPECT_EQ(tools.substr(tools.size() - 15), "\\TOOLS\\LONGTO~1");
  EXPECT_EQ(files->EnvironmentValue("PATH"), tools + ";C:\\NOWHERE\\BIN;D:\\");
  EXPECT_EQ(files->EnvironmentValue("TMP"), "D:\\NODE1");
  EXPECT_EQ(files->EnvironmentValue("HOME"), "/root");
  EXPECT_EQ(files->EnvironmentValue("COMSPEC"), "");
  EXPECT_EQ(files->EnvironmentValue("PAT"), "");
  auto environment = files->Environment();
  EXPECT_NE(std::find(environment.begin(), environment.end(), "TMP=D:\\NODE1"), environment.end());
}

}  // namespace
