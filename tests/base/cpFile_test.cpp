/*
 * Tests the file helpers on real files in a temporary folder: path splitting, whole-file reads and
 * writes, modes and times, comparing, copying, moving, listing and running commands. Most tests
 * prepare a file with one helper or a plain system call, then check the effect through another, so
 * reading and writing vouch for each other. The recurring concerns are that no byte is lost, that
 * a failure is told apart from an empty result, and that paths are taken literally. Tests that
 * need root or a second file system adapt or skip.
 */
#include "base/cpFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "tests/base/TempDir.h"

namespace {

class cpFileTest : public TempDirTest {
 protected:
  // Ignores whether the read worked, so it proves something only when compared with non-empty
  // text, as the callers here do.
  static std::string Read(const std::string& path) {
    std::string text;
    cpReadTextFile(text, path);
    return text;
  }
  // Returns 0 when the path cannot be examined; the mask keeps the set-id and sticky bits along
  // with the permissions.
  static mode_t Mode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
};

TEST(cpFilePathTest, PathTextSplitsAtEverySeparator) {
  // Slash, backslash and colon all separate. A dot in a folder name starts no extension, a
  // trailing slash gives an empty name, and "/file" yields an empty folder, the same as a bare
  // name.
  struct Case {
    const char* path;
    const char* extension;
    const char* name;
    const char* folder;
  } cases[] = {
      {"dir.d/file", "", "file", "dir.d"},
      {"a/b.tar.gz", ".gz", "b.tar.gz", "a"},
      {".profile", ".profile", ".profile", ""},
      {"/file", "", "file", ""},
      {"a/b/c", "", "c", "a/b"},
      {"c:name.txt", ".txt", "name.txt", "c"},
      {"x\\y\\z.c", ".c", "z.c", "x\\y"},
      {"a/b/", "", "", "a/b"},
      {"plain", "", "plain", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.extension, cpGetFileExtension(c.path)) << c.path;
    EXPECT_STREQ(c.name, cpGetFileNameFromFullPath(c.path)) << c.path;
    EXPECT_EQ(c.folder, cpGetFolderFromFilePath(std::string(c.path))) << c.path;
    // The form that fills a caller's array must agree with the one returning a string; 64 bytes
    // are ample for these paths.
    char out[64];
    cpGetFolderFromFilePath(out, c.path);
    EXPECT_STREQ(c.folder, out) << c.path;
  }
  // Only the last extension is dropped, so "file.tar.gz" becomes "file.tar". A name like
  // ".profile" counts as all extension and leaves nothing.
  EXPECT_EQ("file.tar", cpGetFileBasename("/x/y/file.tar.gz"));
  EXPECT_EQ("", cpGetFileBasename("/home/.profile"));
}

TEST_F(cpFileTest, WholeFileRoundTripKeepsEveryByte) {
  // The zero in the middle and the newline at the end reveal any reader or writer that treats the
  // data as text.
  const char bytes[] = {'a', 0, 'b', '\n'};
  std::string path = Path("data");
  ASSERT_TRUE(cpWriteWholeFile(path, bytes, sizeof bytes, false));
  unsigned long size = 0;
  char* read = cpReadWholeFile(path.c_str(), &size);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(sizeof bytes, size);
  EXPECT_EQ(0, memcmp(bytes, read, sizeof bytes));
  // The reader adds a zero after the contents without counting it in the size: four bytes are
  // reported and read[4] is the terminator.
  EXPECT_EQ(0, read[size]);
  // The returned memory belongs to the caller and is released with free, as is the result of the
  // stream reader below.
  free(read);
  EXPECT_EQ("a", Read(path));  // the text form ends at the first NUL

  cpBuffer buffer;
  ASSERT_TRUE(cpReadWholeStream(buffer, path.c_str()));
  EXPECT_EQ(sizeof bytes, buffer.length());
  unsigned count = 0;
  char* streamed = cpReadWholeStream(path.c_str(), count);
  ASSERT_NE(nullptr, streamed);
  EXPECT_EQ(sizeof bytes, count);
  free(streamed);
  EXPECT_EQ(sizeof bytes, cpGetFileSize(path.c_str(), nullptr));
}

TEST_F(cpFileTest, EmptyWritesAndMissingFiles) {
  std::string path = Path("empty");
  ASSERT_TRUE(cpWriteWholeFile(path, nullptr, 0, false));
  bool exists = false;
  // A size of 0 is returned for empty and missing files alike; only the exists flag separates
  // them, as the missing file further down shows.
  EXPECT_EQ(0u, cpGetFileSize(path.c_str(), &exists));
  EXPECT_TRUE(exists);
  // The old text shows that reading an empty file clears the string instead of leaving it as it
  // was.
  std::string text = "keep";
  EXPECT_TRUE(cpReadTextFile(text, path));
  EXPECT_EQ("", text);

  std::string missing = Path("missing");
  EXPECT_FALSE(cpFileExists(missing));
  EXPECT_FALSE(cpFileExists(nullptr));
  EXPECT_FALSE(cpFileExists(""));
  EXPECT_EQ(nullptr, cpReadTextFile(missing.c_str()));
  unsigned count = 0;
  EXPECT_EQ(nullptr, cpReadWholeStream(missing.c_str(), count));
  cpBuffer buffer;
  // The cast selects the overload taking an open stream; a bare null would not say which one is
  // meant.
  EXPECT_FALSE(cpReadWholeStream(buffer, static_cast<FILE*>(nullptr)));
  EXPECT_EQ(0u, cpGetFileSize(missing.c_str(), &exists));
  EXPECT_FALSE(exists);
  // Writing does not create missing folders; callers that need them use cpEnsurePathToFile first.
  EXPECT_FALSE(cpWriteTextFile(Path("no/such/dir/file").c_str(), "x"));
}

TEST_F(cpFileTest, WriteViaTempReplacesWholeAndLeavesNoTempBehind) {
  std::string path = Path("conf");
  ASSERT_TRUE(cpWriteTextFile(path.c_str(), "old"));
  // The last argument asks for the write to go through path + ".tmp", which must be gone once the
  // new contents are in place.
  ASSERT_TRUE(cpWriteTextFile(path.c_str(), std::string("new text"), true));
  EXPECT_EQ("new text", Read(path));
  EXPECT_FALSE(cpFileExists(path + ".tmp"));

  cpStringArray lines;
  lines.PushCopy("one");
  lines.PushCopy("");
  lines.PushCopy("three");
  ASSERT_TRUE(lines.WriteFileLines(path, true));
  // Newlines go between lines and not after the last one, and the empty middle line survives as
  // two newlines in a row.
  EXPECT_EQ("one\n\nthree", Read(path));

  cpBuffer buffer;
  buffer = "from buffer";
  ASSERT_TRUE(buffer.WriteFile(path, true));
  EXPECT_EQ("from buffer", Read(path));
  EXPECT_FALSE(cpFileExists(path + ".tmp"));
}

// Callers that write private files through a temporary set the umask first
// (the background pages' results): the new file keeps the mode it gives.
TEST_F(cpFileTest, WriteViaTempTakesItsModeFromTheUmask) {
  std::string path = Path("private");
  // Mask 077 gives 0600 and mask 022 gives 0644. The second round replaces the 0600 file from the
  // first, so it also shows that the former file's mode is not carried over.
  for (mode_t mask : {mode_t(077), mode_t(022)}) {
    mode_t former = umask(mask);
    bool written = cpWriteTextFile(path.c_str(), std::string("text"), true);
    // Restored before any assertion, since a failing ASSERT leaves the function and the changed
    // mask would affect later tests.
    umask(former);
    ASSERT_TRUE(written);
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0666u & ~mask, info.st_mode & 07777) << std::oct << mask;
  }
}

TEST_F(cpFileTest, OverwriteKeepsTheFormerModeAndOwner) {
  std::string path = Path("secret");
  ASSERT_TRUE(cpWriteTextFile(path.c_str(), "old"));
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  uid_t owner = getuid();
  // Only root may give a file away. Doing so makes the owner differ from the running account, so a
  // rewrite that created a new file without restoring the owner would show.
  if (geteuid() == 0) {
    owner = 1;  // daemon
    ASSERT_EQ(0, chown(path.c_str(), owner, 1));
  }
  cpBuffer buffer;
  buffer = "new";
  ASSERT_TRUE(buffer.OverwriteFile(path));
  EXPECT_EQ("new", Read(path));
  EXPECT_EQ(0640u, Mode(path));
  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(owner, info.st_uid);

  // With no former file there is no mode or owner to keep, and overwriting simply creates it.
  std::string fresh = Path("fresh");
  EXPECT_TRUE(cpOverwriteFile(fresh.c_str(), "x", 1));
  EXPECT_EQ("x", Read(fresh));
}

TEST_F(cpFileTest, TouchCreatesAndAgeIgnoresTheFuture) {
  std::string path = Path("touched");
  ASSERT_TRUE(cpTouchFile(path));
  EXPECT_TRUE(cpFileExists(path));
  bool exists = false;
  // The two-second allowance covers a clock tick or slow run between the touch and the query.
  EXPECT_LE(cpGetFileAge(path.c_str(), &exists), 2);
  EXPECT_TRUE(exists);

  utimbuf times = {time(nullptr) - 100, time(nullptr) - 100};
  ASSERT_EQ(0, utime(path.c_str(), &times));
  EXPECT_GE(cpGetFileAge(path.c_str(), nullptr), 100);
  EXPECT_EQ(times.modtime, cpGetFileTime(path.c_str(), nullptr));
  // Touching an existing file must renew its time: the age falls from at least 100 seconds back to
  // about zero.
  ASSERT_TRUE(cpTouchFile(path));
  EXPECT_LE(cpGetFileAge(path.c_str(), nullptr), 2);

  // A file dated 1000 seconds ahead would have a negative age; the answer is held at 0.
  times = {time(nullptr) + 1000, time(nullptr) + 1000};
  ASSERT_EQ(0, utime(path.c_str(), &times));
  EXPECT_EQ(0, cpGetFileAge(path.c_str(), nullptr));
  EXPECT_EQ(0, cpGetFileAge(Path("missing").c_str(), &exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(0, cpGetFileTime(Path("missing").c_str(), nullptr));
}

TEST_F(cpFileTest, CompareFilesAnswersZeroOnlyForEqualContents) {
  // The two large texts are 65546 bytes long and differ only in the last one, so a comparison that
  // stopped early would call them equal.
  std::string big(0x10000 + 10, 'x');
  std::string bigOther = big;
  bigOther.back() = 'y';
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"", "", 0}, {"abc", "abc", 0}, {"abc", "abd", 1}, {"abc", "ab", 1}, {big, big, 0}, {big, bigOther, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cpWriteTextFile(Path("a").c_str(), c.a, false));
    ASSERT_TRUE(cpWriteTextFile(Path("b").c_str(), c.b, false));
    EXPECT_EQ(c.expected, cpCompareFiles(Path("a").c_str(), Path("b").c_str())) << c.a.size() << "/" << c.b.size();
  }
  // A file that cannot be read counts as different, so 0 is reserved for a comparison that really
  // took place.
  EXPECT_EQ(1, cpCompareFiles(Path("a").c_str(), Path("missing").c_str()));
}

TEST_F(cpFileTest, DirectoriesAreCreatedAndReportedAsNew) {
  std::string dir = Path("sub");
  // Asked twice because the first call, told not to create, must leave nothing for the second to
  // find.
  EXPECT_FALSE(cpDirectoryExists(dir.c_str(), false));
  EXPECT_FALSE(cpDirectoryExists(dir.c_str(), false));
  // The answer describes the state before the call: this one creates the folder yet returns false,
  // and the next returns true.
  EXPECT_FALSE(cpDirectoryExists(dir.c_str(), true));
  EXPECT_TRUE(cpDirectoryExists(dir.c_str(), true));
  struct stat info;
  ASSERT_EQ(0, stat(dir.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));

  std::string deep = Path("x/y/z/file.txt");
  // Creates x, x/y and x/y/z but treats the last part as a file name and leaves it alone.
  cpEnsurePathToFile(deep);
  EXPECT_TRUE(cpDirectoryExists(Path("x/y/z").c_str(), false));
  EXPECT_FALSE(cpFileExists(deep));
  EXPECT_TRUE(cpWriteTextFile(deep.c_str(), "ok"));
  // An empty path has no folder to create; the call only has to return.
  cpEnsurePathToFile("");
}

// Paths reach copy and move as they are: blanks, quotes and shell
// metacharacters are file name bytes, never commands.
TEST_F(cpFileTest, CopyAndMoveNeverHandPathsToAShell) {
  std::string from = Path("a b;touch pwned;'$(touch pwned2)'");
  std::string copy = Path("copy `touch pwned3` & x");
  ASSERT_TRUE(cpWriteTextFile(from.c_str(), "payload"));
  // 0604 is not a mode that a common umask would produce, so finding it on the copy shows that it
  // was taken from the source.
  ASSERT_EQ(0, chmod(from.c_str(), 0604));
  ASSERT_TRUE(cpCopyFile(from.c_str(), copy.c_str()));
  EXPECT_EQ("payload", Read(copy));
  EXPECT_EQ(0604u, Mode(copy));

  std::string moved = Path("moved | rm -rf x");
  ASSERT_TRUE(cpMoveFile(copy.c_str(), moved.c_str()));
  EXPECT_FALSE(cpFileExists(copy));
  EXPECT_EQ("payload", Read(moved));
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(cpFileExists(Path(name))) << name;
    // A shell would have run in the current directory, so the marker files are looked for there as
    // well as in the temporary folder.
    EXPECT_FALSE(cpFileExists(std::string(name))) << name;
  }

  // A directory target takes the file under its own name.
  ASSERT_FALSE(cpDirectoryExists(Path("into").c_str(), true));
  ASSERT_TRUE(cpMoveFile(moved.c_str(), Path("into").c_str()));
  EXPECT_EQ("payload", Read(Path("into/moved | rm -rf x")));

  // A copy onto the source itself, by any name, must not empty it.
  std::string source = Path("into/moved | rm -rf x");
  EXPECT_FALSE(cpCopyFile(source.c_str(), source.c_str()));
  // Naming the folder resolves to the source file inside it, so this is also a copy onto itself.
  EXPECT_FALSE(cpCopyFile(source.c_str(), Path("into").c_str()));
  // A hard link has a different path but the same contents, so comparing names would not notice
  // that the source is about to be truncated.
  ASSERT_EQ(0, link(source.c_str(), Path("hard").c_str()));
  EXPECT_FALSE(cpCopyFile(Path("hard").c_str(), source.c_str()));
  EXPECT_EQ("payload", Read(source));

  EXPECT_FALSE(cpCopyFile(Path("missing").c_str(), Path("c").c_str()));
  EXPECT_FALSE(cpMoveFile(Path("missing").c_str(), Path("c").c_str()));
  EXPECT_FALSE(cpFileExists(Path("c")));
}

// A copy reads and writes only the bytes a file holds: its holes, however
// large, stay holes, and the copy reads back byte for byte the same.
TEST_F(cpFileTest, CopiesKeepHolesAsHoles) {
  // 256 shifted by 20 bits is 268435456 bytes, or 256 MiB, far more than the copy is allowed to
  // occupy below.
  constexpr off_t kHole = off_t(256) << 20;
  const struct {
    const char* name;
    std::vector<off_t> pieces;  // where "data" is written; the size ends past the last
    off_t size;
  } cases[] = {
      {"hole in the middle", {0, kHole}, kHole + 4},
      {"leading hole", {kHole}, kHole + 4},
      {"trailing hole", {0}, kHole},
      {"no hole", {0, 4}, 8},
  };
  for (const auto& c : cases) {
    const std::string from = Path("sparse"), to = Path("copy");
    unlink(from.c_str());
    unlink(to.c_str());
    {
      cpFd out(open(from.c_str(), O_WRONLY | O_CREAT, 0644));
      for (off_t at : c.pieces) ASSERT_EQ(4, pwrite(out.get(), "data", 4, at)) << c.name;
      // Extends the trailing-hole file from 4 bytes to its full size; the other cases already end
      // at theirs.
      ASSERT_EQ(0, ftruncate(out.get(), c.size)) << c.name;
    }
    ASSERT_TRUE(cpCopyFile(from.c_str(), to.c_str())) << c.name;
    struct stat copy;
    ASSERT_EQ(0, stat(to.c_str(), &copy));
    EXPECT_EQ(c.size, copy.st_size) << c.name;
    // st_blocks counts units of 512 bytes. The limit of 1 MiB leaves room for the data and file
    // system overhead but not for a written 256 MiB hole.
    EXPECT_LT(copy.st_blocks * 512, off_t(1) << 20) << c.name << ": the holes were written";
    cpFd in(open(to.c_str(), O_RDONLY));
    for (off_t at : c.pieces) {
      char bytes[5] = "";
      ASSERT_EQ(4, pread(in.get(), bytes, 4, at)) << c.name;
      EXPECT_STREQ("data", bytes) << c.name;
    }
    // Probes just past the middle, which lies in a hole for the large files. The 8-byte file is
    // left out because offset 5 there holds data.
    if (c.size > 8) {
      char zero = 'x';
      ASSERT_EQ(1, pread(in.get(), &zero, 1, c.size / 2 + 1));
      EXPECT_EQ('\0', zero) << c.name;
    }
  }
}

TEST_F(cpFileTest, MoveAcrossFileSystemsCopiesAndRemoves) {
  struct stat here, shm;
  // A rename cannot cross file systems, so the copying path is reached only if the two device
  // numbers differ.
  if (stat(mDir.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  // The process id keeps runs that share this folder from using each other's file.
  std::string from = "/dev/shm/cpFileTest." + std::to_string(getpid());
  ASSERT_TRUE(cpWriteTextFile(from.c_str(), "across"));
  ASSERT_TRUE(cpMoveFile(from.c_str(), Path("landed").c_str()));
  EXPECT_FALSE(cpFileExists(from));
  EXPECT_EQ("across", Read(Path("landed")));
}

// Directories return entries in no fixed order, so both sides are compared sorted.
std::vector<std::string> Sorted(const cpStringArray& list) {
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < list.size(); ++i) paths.push_back(list[i]);
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(cpFileTest, ListingFindsRegularFilesAtAnyDepth) {
  cpEnsurePathToFile(Path("tree/sub/deeper/x"));
  for (const char* name : {"tree/a", "tree/sub/b", "tree/sub/deeper/c"}) {
    ASSERT_TRUE(cpWriteTextFile(Path(name).c_str(), "x"));
  }
  ASSERT_EQ(0, mkfifo(Path("tree/pipe").c_str(), 0600));
  // A link to a regular file is listed under the link's own path, not its target's.
  ASSERT_EQ(0, symlink(Path("tree/a").c_str(), Path("tree/sub/link").c_str()));

  cpStringArray files;
  ASSERT_TRUE(cpAddFileList(files, Path("tree").c_str(), true, true));
  std::vector<std::string> expected = {Path("tree/a"), Path("tree/sub/b"), Path("tree/sub/deeper/c"),
                                       Path("tree/sub/link")};
  EXPECT_EQ(expected, Sorted(files));

  cpStringArray top;
  // With both flags off, the listing stays at the top level and includes folders. The trailing
  // slash is kept for the folder itself but not doubled in its entries.
  ASSERT_TRUE(cpAddFileList(top, (Path("tree") + "/").c_str(), false, false));
  // The directory itself comes first, as given; the pipe is skipped.
  expected = {Path("tree/"), Path("tree/a"), Path("tree/sub")};
  EXPECT_EQ(expected, Sorted(top));

  cpStringArray none;
  // A missing folder is not an error: the call succeeds and adds nothing.
  EXPECT_TRUE(cpAddFileList(none, Path("missing").c_str(), true, true));
  EXPECT_EQ(0u, none.size());
}

TEST_F(cpFileTest, ListingStopsAtADanglingLinkKeepingWhatItFound) {
  cpEnsurePathToFile(Path("tree/sub/x"));
  ASSERT_TRUE(cpWriteTextFile(Path("tree/sub/b").c_str(), "x"));
  ASSERT_EQ(0, symlink(Path("nowhere").c_str(), Path("tree/dangling").c_str()));
  cpStringArray files;
  files.PushCopy("kept");
  EXPECT_FALSE(cpAddFileList(files, Path("tree").c_str(), true, true));
  // Whether tree/sub/b was reached before the dangling link depends on directory order, so only
  // the entry present beforehand is checked.
  EXPECT_EQ("kept", std::string(files[0]));
}

TEST(cpFileCommandTest, ReadSystemCallReportsAFailingExitStatus) {
  std::string out = "untouched";
  EXPECT_TRUE(cpReadSystemCall(out, "printf '%s'", "hello"));
  EXPECT_EQ("hello", out);

  out = "untouched";
  // The command prints before it fails, yet the caller's string must stay as it was: partial
  // output is dropped when the exit status is not zero.
  EXPECT_FALSE(cpReadSystemCall(out, "echo partial; exit %d", 3));
  EXPECT_EQ("untouched", out);
  cpBuffer buffer;
  // Here the shell kills itself, so there is no exit status at all; ending by a signal must count
  // as failure too.
  EXPECT_FALSE(cpReadSystemCall(buffer, "kill -9 $$"));
  EXPECT_FALSE(cpReadSystemCall(buffer, "/no/such/program"));

  EXPECT_EQ(0, cpSystemCall("exit %d", 0));
  // Only a non-zero result is required, so callers should not expect the exact exit code from this
  // check.
  EXPECT_NE(0, cpSystemCall(std::string("exit 2")));
}

}  // namespace
