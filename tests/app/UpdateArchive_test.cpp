#include "app/UpdateArchive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "tests/app/UpdateTestArchive.h"

namespace {

const TestMember kDirectory = {"acl/", AE_IFDIR, "", false, 0755};
const TestMember kInstaller = {"acl/installacl", AE_IFREG, "#!/bin/sh\nexit 0\n", false, 04755};

class UpdateArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/vantrel-update-archive.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    mDir = pattern + "/";
    mArchive = mDir + "release.tgz";
    ASSERT_EQ(0, mkdir((mDir + "out").c_str(), 0700));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  bool Extract(std::string& error) {
    std::string old = std::filesystem::current_path().string();
    if (chdir((mDir + "out").c_str()) != 0) return false;
    bool ok = ExtractUpdateArchive(mArchive, error);
    return chdir(old.c_str()) == 0 && ok;
  }

  std::string mDir;
  std::string mArchive;
};

TEST_F(UpdateArchiveTest, GoodReleaseUnpacksWithoutSetIdBits) {
  ASSERT_TRUE(WriteTestTar(mArchive, {kDirectory, kInstaller, {"./acl/lib/data.txt", AE_IFREG, "payload"}}, true));
  std::string error;
  ASSERT_TRUE(CheckUpdateArchive(mArchive, error)) << error;
  ASSERT_TRUE(Extract(error)) << error;
  struct stat info;
  ASSERT_EQ(0, stat((mDir + "out/acl/installacl").c_str(), &info));
  EXPECT_EQ(0755u, info.st_mode & 07777);
  std::string data;
  ASSERT_TRUE(cpReadTextFile(data, mDir + "out/acl/lib/data.txt"));
  EXPECT_EQ("payload", data);
}

TEST_F(UpdateArchiveTest, UnsafeMembersRefuseTheWholeArchive) {
  const struct {
    TestMember member;
    const char* shownName;
  } cases[] = {
      {{"../x", AE_IFREG, "x"}, "../x"},
      {{"acl/../../x", AE_IFREG, "x"}, "acl/../../x"},
      {{"/etc/x", AE_IFREG, "x"}, "/etc/x"},
      {{"acl/link", AE_IFLNK, "/etc/passwd"}, "acl/link"},
      {{"acl/hard", AE_IFREG, "acl/installacl", true}, "acl/hard"},
      {{"acl/null", AE_IFCHR, ""}, "acl/null"},
      {{"acl/fifo", AE_IFIFO, ""}, "acl/fifo"},
      {{"elsewhere/file", AE_IFREG, "x"}, "elsewhere/file"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteTestTar(mArchive, {kDirectory, kInstaller, c.member}, true)) << c.shownName;
    std::string error;
    EXPECT_FALSE(CheckUpdateArchive(mArchive, error)) << c.shownName;
    EXPECT_NE(std::string::npos, error.find(c.shownName)) << error;
    EXPECT_FALSE(Extract(error)) << c.shownName;
  }
}

TEST_F(UpdateArchiveTest, InstallerMustBeARegularFile) {
  const std::vector<std::vector<TestMember>> archives = {
      {kDirectory},
      {kDirectory, {"acl/installacl/", AE_IFDIR, "", false, 0755}},
      {},
  };
  for (const auto& members : archives) {
    ASSERT_TRUE(WriteTestTar(mArchive, members, true));
    std::string error;
    EXPECT_FALSE(CheckUpdateArchive(mArchive, error)) << members.size();
    EXPECT_FALSE(error.empty());
  }
  ASSERT_TRUE(cpWriteTextFile((mDir + "release.tgz").c_str(), "not an archive"));
  std::string error;
  EXPECT_FALSE(CheckUpdateArchive(mArchive, error));
}

// A gzip stream cut short after the start of a tar header: the archive
// library fails it without a message of its own, which once crashed the
// check that root runs before the signature is looked at.
TEST_F(UpdateArchiveTest, ACutCompressedStreamIsRefusedWithAReason) {
  const unsigned char cut[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xed, 0xd3,
    0xd1, 0x0a, 0xc2, 0x20, 0x18, 0x86, 0x61, 0x8f, 0xbb, 0x8a, 0x45, 0xe7,
    0x4d, 0xe7, 0xb4, 0xa3, 0x2e, 0xc6, 0x62, 0xd1, 0xc0, 0x16, 0x4c, 0x83,
    0x2e, 0x3f, 0xb7, 0xb3, 0x06, 0x15, 0x04, 0x36, 0x46, 0xef, 0x73, 0xa2,
    0xa0, 0xe0, 0x2f, 0x1f, 0x9f, 0x44, 0xc0, 0x5f, 0xe7, 0x9f, 0xc2, 0x7e,
    0x00, 0x00, 0x00,
  };
  ASSERT_TRUE(cpWriteWholeFile(mArchive, cut, sizeof cut, false));
  std::string error;
  EXPECT_FALSE(CheckUpdateArchive(mArchive, error));
  EXPECT_EQ(0u, error.find("Could not read " + mArchive + ": ")) << error;
  cpBuffer member;
  error.clear();
  EXPECT_FALSE(ReadTarMember(mArchive, "acl/installacl", member, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(UpdateArchiveTest, ReadTarMemberFindsRegularMembersOnly) {
  std::string tar = mDir + "outer.tar";
  ASSERT_TRUE(WriteTestTar(tar, {{"update22-linux.sig", AE_IFREG, "manifest"}, {"dir/", AE_IFDIR, ""}}, false));
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"update22-linux.sig", true}, {"update22-linux.tgz", false}, {"dir/", false}};
  for (const auto& c : cases) {
    cpBuffer out;
    std::string error;
    EXPECT_EQ(c.found, ReadTarMember(tar, c.name, out, error)) << c.name;
    std::string expected = c.found ? "manifest" : "";
    EXPECT_EQ(expected, std::string(out.c_str(), out.length()));
    EXPECT_EQ(c.found ? "" : "Update file not found in archive", error);
  }
}

}  // namespace
