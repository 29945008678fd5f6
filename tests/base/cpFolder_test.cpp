/*
 * Checks that a folder object confines opening, reading, replacing and removing to the directory
 * it was made for. The fixture builds two sibling trees, with links leading from the inside one to
 * the outside one, and each test works through a cpFolder on the inside tree. Both tests end by
 * reading the outside file again, so a write that slipped through a link shows up even when the
 * call reported failure.
 */
#include "base/cpFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/cpFile.h"
#include "tests/base/TempDir.h"

namespace {

// A folder another account may write, holding a link out of it at every kind
// of place, and a file outside that must stay as it is.
class cpFolderTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mInside = mDir + "/inside";
    mOutside = mDir + "/outside";
    ASSERT_EQ(0, mkdir(mInside.c_str(), 0777));
    ASSERT_EQ(0, mkdir(mOutside.c_str(), 0755));
    ASSERT_EQ(0, mkdir((mInside + "/real").c_str(), 0755));
    ASSERT_TRUE(cpWriteTextFile((mInside + "/real/plain").c_str(), "plain"));
    ASSERT_TRUE(cpWriteTextFile((mOutside + "/victim").c_str(), "precious"));
    ASSERT_EQ(0, symlink((mOutside + "/victim").c_str(), (mInside + "/file-link").c_str()));
    ASSERT_EQ(0, symlink(mOutside.c_str(), (mInside + "/dir-link").c_str()));
    ASSERT_EQ(0, symlink((mOutside + "/victim").c_str(), (mInside + "/real/inner-link").c_str()));
  }
  std::string Victim() {
    std::string text;
    return cpReadTextFile(text, mOutside + "/victim") ? text : "<none>";
  }

  std::string mInside, mOutside;
};

TEST_F(cpFolderTest, NamesBelowTheFolderAreWalkedWithoutLinksOrEscapes) {
  cpFolder folder(mInside);
  ASSERT_TRUE(folder.IsOpen());
  const struct {
    const char* name;
    bool opens;
  } cases[] = {
      {"real/plain", true},       {"real//plain", true},     {"./real/./plain", true},
      {"file-link", false},       {"dir-link/victim", false}, {"real/inner-link", false},
      {"../outside/victim", false}, {"real/../real/plain", false}, {"", false},
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) {
    // Neither flag set truncates or creates, so the files keep their content from one case to the
    // next. Writing is tried too, since a refused read alone would not show that writes are
    // refused.
    for (int flags : {O_RDONLY, O_WRONLY | O_APPEND}) {
      int fd = cpOpenBeneath(folder.Fd(), c.name, flags, 0600);
      EXPECT_EQ(c.opens, fd >= 0) << c.name << " " << flags;
      if (fd >= 0) close(fd);
    }
  }
  // With O_CREAT, following dir-link would leave a new file in the outside folder, so the test
  // looks there as well as at the descriptor.
  int fd = cpOpenBeneath(folder.Fd(), "dir-link/new", O_WRONLY | O_CREAT, 0600);
  EXPECT_LT(fd, 0);
  EXPECT_FALSE(cpFileExists(mOutside + "/new"));
  EXPECT_EQ("precious", Victim());
}

TEST_F(cpFolderTest, ReplacingReadingAndRemovingStayInsideTheFolder) {
  cpFolder folder(mInside);
  ASSERT_EQ(0, symlink((mOutside + "/victim").c_str(), (mInside + "/data.tmp").c_str()));
  ASSERT_EQ(0, mkfifo((mInside + "/fifo").c_str(), 0666));
  // A planted temporary name is replaced, not written through.
  ASSERT_TRUE(folder.ReplaceFile("data", "data.tmp", "new text", 0640));
  std::string text;
  EXPECT_TRUE(folder.ReadFile("data", text));
  EXPECT_EQ("new text", text);
  struct stat st;
  // lstat does not follow links, so the mode compared is that of the entry "data" itself.
  ASSERT_EQ(0, lstat((mInside + "/data").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_FALSE(cpFileExists(mInside + "/data.tmp"));
  // A link or a FIFO is no file to read; a link is removed itself.
  EXPECT_FALSE(folder.ReadFile("file-link", text));
  EXPECT_FALSE(folder.ReadFile("fifo", text));
  EXPECT_TRUE(folder.Remove("file-link"));
  EXPECT_FALSE(folder.Remove("dir-link/victim"));
  EXPECT_FALSE(folder.ReplaceFile("dir-link/victim", "x.tmp", "over", 0644));
  EXPECT_EQ("precious", Victim());
}

}  // namespace
