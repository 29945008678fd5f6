#include "base/InstallPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/cpBuffer.h"
#include "base/cpFile.h"

namespace {

// No installation exists here, so temporary files fall back to /tmp; they must
// stay unique there, or two processes would write one file.
TEST(InstallPathsTest, TempFilesAreUniquePrivateAndRemovable) {
  EXPECT_EQ("/usr/local/acl/", BaseDir(nullptr));
  EXPECT_EQ("/usr/local/acl/lock/", LockDir());
  ASSERT_FALSE(cpDirectoryExists(TempDir().c_str(), false));
  cpBuffer data;
  data = "body";
  std::string first, second, error;
  ASSERT_TRUE(WriteTempFile(first, error, "vantrel-test-", data)) << error;
  ASSERT_TRUE(WriteTempFile(second, error, "vantrel-test-", data)) << error;
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, first.find("/tmp/vantrel-test-"));
  struct stat info;
  ASSERT_EQ(0, stat(first.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  std::string text;
  ASSERT_TRUE(cpReadTextFile(text, first));
  EXPECT_EQ("body", text);
  RemoveTempFile(first);
  RemoveTempFile(second);
  EXPECT_FALSE(cpFileExists(first));
  EXPECT_FALSE(cpFileExists(second));
}

TEST(InstallPathsTest, RemoveLeavesOtherPathsAlone) {
  cpBuffer data;
  std::string path, error;
  ASSERT_TRUE(WriteTempFile(path, error, "vantrel-keep-", data));
  RemoveTempFile("/tmp/../" + path.substr(5));
  EXPECT_TRUE(cpFileExists(path));
  unlink(path.c_str());
}

}  // namespace
