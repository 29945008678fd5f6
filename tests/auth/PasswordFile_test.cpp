/*
 * Puts a password file through creation, reading, changes and failures in a temporary directory
 * and checks the bytes on disk as well as the answers. Changes go through a store that has read
 * the file; the tests then compare the raw text or open a second store, which shows what reached
 * the disk and not what the first one holds in memory. The last tests fork children, for a write
 * that fails half-way and for several processes changing one file, and learn the outcome from
 * their exit status.
 */
#include "auth/PasswordFile.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "tests/auth/AuthTest.h"

namespace {

// Nine fields in the layout of the system's shadow file. The fifth is 99999, so the record has no
// extra until one is written there.
constexpr char kShadowLine[] = "root:$6$saltsaltsaltsalt$hash:19000:0:99999:7:::";

class PasswordFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mPath = Path("passwd");
  }
  // A store read from the file as it is now.
  std::unique_ptr<PasswordFile> Open() {
    // The result of Read is not looked at, so a path without a file gives a store too. Create
    // depends on this for the first account of a test.
    auto file = std::make_unique<PasswordFile>();
    file->Read(mPath);
    return file;
  }
  void Create(const std::string& name, const std::string& password, const std::string& extra) {
    ASSERT_TRUE(Open()->CreateAccount(name, password, extra));
  }
  // An index past the last field gives an empty string, so a short record makes a comparison fail
  // instead of reading beyond the array.
  static std::string Field(const char* line, unsigned index) {
    cpStringArray fields;
    fields.AddSplit(line, ":");
    return index < fields.size() ? fields.Get(index) : "";
  }

  std::string mPath;
};

TEST_F(PasswordFileTest, CreatedRecordHasTheSevenFieldsAndAVerifyingHash) {
  Create("alice", "s3cret", "This is extra");
  std::string text = FileText(mPath);
  auto file = Open();
  const char* line = file->GetRecord("alice");
  ASSERT_NE(line, nullptr);
  std::string hash = Field(line, 1);
  // Comparing the whole file also shows that no line end follows the last record. The extra is
  // stored behind cmds= in the fifth field, and GetUserExtra returns it without that prefix.
  EXPECT_EQ(text, "alice:" + hash + ":99999:99999:cmds=This is extra::/bin/nologin");
  EXPECT_TRUE(PasswordFile::HashMatches("s3cret", hash));
  EXPECT_FALSE(PasswordFile::HashMatches("s3cre", hash));
  EXPECT_EQ(file->GetUserExtra("alice"), "This is extra");
  ASSERT_TRUE(file->SetUserExtra("alice", "extra"));
  EXPECT_EQ(Open()->GetUserExtra("alice"), "extra");
}

TEST_F(PasswordFileTest, NewHashesAreSha512CryptWithSixteenRandomSaltCharacters) {
  std::string first = PasswordFile::GenCrypt("same");
  std::string second = PasswordFile::GenCrypt("same");
  EXPECT_NE(first, second);
  for (const std::string& hash : {first, second}) {
    ASSERT_EQ(hash.compare(0, 3, "$6$"), 0) << hash;
    size_t saltEnd = hash.find('$', 3);
    // "$6$" takes positions 0 to 2 and the sixteen salt characters 3 to 18, so the $ that closes
    // the salt stands at 19.
    EXPECT_EQ(saltEnd, 19u) << hash;
    EXPECT_TRUE(PasswordFile::HashMatches("same", hash));
  }
}

TEST_F(PasswordFileTest, ResetTwiceStoresTwoDifferentHashesThatBothVerify) {
  Create("alice", "old", "*");
  // Each step opens the file again, so the second reset starts from the stored result of the
  // first, and the hashes compared are those on disk.
  ASSERT_TRUE(Open()->ResetPassword("alice", "again"));
  std::string first = Field(Open()->GetRecord("alice"), 1);
  ASSERT_TRUE(Open()->ResetPassword("alice", "again"));
  std::string second = Field(Open()->GetRecord("alice"), 1);
  EXPECT_NE(first, second);
  EXPECT_TRUE(PasswordFile::HashMatches("again", first));
  EXPECT_TRUE(PasswordFile::HashMatches("again", second));
  EXPECT_TRUE(Open()->PasswordMatches("alice", "again"));
  EXPECT_FALSE(Open()->PasswordMatches("alice", "old"));
}

// Accounts made before the stores moved to SHA-512 keep their DES hashes; the
// stored hash is its own salt, and only eight characters of a DES password count.
TEST_F(PasswordFileTest, StoredDesHashesStillVerify) {
  crypt_data data = {};
  std::string des = crypt_r("password12", "ab", &data);
  // Two characters of salt and eleven of hash make 13; another length would mean that the crypt
  // library did not produce a DES hash.
  ASSERT_EQ(des.size(), 13u);
  // "password99" agrees with "password12" in its first eight characters and matches; "passwor" has
  // only seven. The other rows hold no usable hash: an empty field must not accept an empty
  // password, and "$6$short" ends before any hash.
  const struct {
    const char* password;
    const char* hash;
    bool matches;
  } cases[] = {
      {"password12", des.c_str(), true}, {"password99", des.c_str(), true}, {"passwor", des.c_str(), false},
      {"anything", "*", false},          {"", "", false},                   {"anything", "!locked", false},
      {"x", "$6$short", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PasswordFile::HashMatches(c.password, c.hash), c.matches) << c.password << " / " << c.hash;
}

TEST_F(PasswordFileTest, ShadowRecordHasNoExtraUntilSetUserExtraReplacesItsFifthField) {
  ASSERT_TRUE(cpWriteTextFile(mPath.c_str(), kShadowLine));
  auto file = Open();
  EXPECT_EQ(file->GetUserExtra("root"), "");
  ASSERT_TRUE(file->SetUserExtra("root", "read"));
  // Only the fifth field changes, from 99999 to the extra; the rest stays in place, down to the
  // empty fields at the end.
  EXPECT_EQ(FileText(mPath), "root:$6$saltsaltsaltsalt$hash:19000:0:cmds=read:7:::");
  EXPECT_EQ(Open()->GetUserExtra("root"), "read");
}

TEST_F(PasswordFileTest, FailuresLeaveTheFileByteForByte) {
  // The carriage return and the indent are things a rewrite drops, as the test of Windows line
  // ends shows. Even a rewrite that changed no record would therefore show up in the comparison.
  const std::string original = std::string(kShadowLine) + "\nshort:x:1:2\r\n  alice:*:99999:99999:cmds=*::/bin/nologin";
  const struct {
    const char* what;
    std::function<bool(PasswordFile&)> operation;
  } cases[] = {
      {"extra of unknown", [](PasswordFile& f) { return f.SetUserExtra("nobody", "x"); }},
      {"password of unknown", [](PasswordFile& f) { return f.ResetPassword("nobody", "x"); }},
      {"delete unknown", [](PasswordFile& f) { return f.DeleteAccount("nobody"); }},
      {"extra of a four-field record", [](PasswordFile& f) { return f.SetUserExtra("short", "x"); }},
      {"names differ in case", [](PasswordFile& f) { return f.DeleteAccount("Alice"); }},
      {"create existing", [](PasswordFile& f) { return f.CreateAccount("alice", "x", ""); }},
      {"name with a colon", [](PasswordFile& f) { return f.ResetPassword("alice:*", "x"); }},
      {"extra with a line end", [](PasswordFile& f) { return f.SetUserExtra("alice", "*\nevil::0:0"); }},
      {"extra with a colon", [](PasswordFile& f) { return f.SetUserExtra("alice", "*:0"); }},
  };
  for (const auto& c : cases) {
    // Written afresh for each row, so that a row that did change the file cannot make the
    // following ones fail as well.
    ASSERT_TRUE(cpWriteTextFile(mPath.c_str(), original, false));
    auto file = Open();
    EXPECT_FALSE(c.operation(*file)) << c.what;
    EXPECT_EQ(FileText(mPath), original) << c.what;
  }
}

TEST_F(PasswordFileTest, NamesThatWouldSplitOrForgeRecordsAreRefused) {
  const char* names[] = {"", "a:b", "a\nroot", "a\tb", "a\rb", "a\x7f"};
  for (const char* name : names) {
    auto file = Open();
    EXPECT_FALSE(file->CreateAccount(name, "pw", "*")) << name;
    // Nothing before this creates the file, so its absence shows that the name is refused before
    // anything is written.
    EXPECT_FALSE(cpFileExists(mPath)) << name;
    EXPECT_FALSE(PasswordFile::AccountNameValid(name)) << name;
  }
  EXPECT_TRUE(PasswordFile::AccountNameValid("o'brien.x-y@site"));
}

TEST_F(PasswordFileTest, WindowsLineEndsIndentsAndBlankLinesReadAsTheSameRecordsAndAreWrittenPlain) {
  // A lone \r ends a record just as \r\n and \n do, which is why c becomes a record of its own.
  // Lines that are empty or hold only blanks give no record.
  ASSERT_TRUE(cpWriteTextFile(mPath.c_str(), "\r\n  a:*:1:1:cmds=read::/bin/nologin\r\n\r\n\tb:*:1:1:cmds=x::\rc:*\n   \n",
                              false));
  auto file = Open();
  cpStringArray names;
  ASSERT_TRUE(file->GetUserList(names));
  EXPECT_EQ(Joined(names, ","), "a,b,c");
  EXPECT_EQ(file->GetUserExtra("a"), "read");
  ASSERT_TRUE(file->SetUserExtra("b", "y"));
  // The change to b rewrites all records: indents and blank lines are gone, a plain \n stands
  // between records and none follows the last.
  EXPECT_EQ(FileText(mPath), "a:*:1:1:cmds=read::/bin/nologin\nb:*:1:1:cmds=y::\nc:*");
}

TEST_F(PasswordFileTest, DeletingTheFirstOfTwoKeepsTheSecondIntact) {
  Create("first", "one", "read");
  Create("second", "two", "write, sync");
  // Copied into a string, because the store the pointer came from is gone at the end of this
  // statement.
  std::string secondLine = Open()->GetRecord("second");
  ASSERT_TRUE(Open()->DeleteAccount("first"));
  EXPECT_EQ(FileText(mPath), secondLine);
  auto file = Open();
  EXPECT_FALSE(file->AccountExists("first"));
  EXPECT_TRUE(file->PasswordMatches("second", "two"));
  EXPECT_EQ(file->GetUserExtra("second"), "write, sync");
}

TEST_F(PasswordFileTest, NamesCompareCaseSensitively) {
  Create("Bob", "upper", "");
  Create("bob", "lower", "*");
  auto file = Open();
  EXPECT_TRUE(file->PasswordMatches("Bob", "upper"));
  EXPECT_FALSE(file->PasswordMatches("Bob", "lower"));
  EXPECT_EQ(file->GetUserExtra("bob"), "*");
  EXPECT_EQ(file->FindRecord("BOB"), -1);
}

TEST_F(PasswordFileTest, NewFileIsPrivateAndAnExistingOneKeepsItsMode) {
  Create("alice", "pw", "");
  EXPECT_EQ(FileMode(mPath), 0600u);
  ASSERT_EQ(chmod(mPath.c_str(), 0640), 0);
  // Giving a file to user 0 and group 42 takes root's rights, so the test has to run as root. Mode
  // and group must then survive the change made by the next Create.
  ASSERT_EQ(chown(mPath.c_str(), 0, 42), 0);
  Create("bob", "pw", "");
  EXPECT_EQ(FileMode(mPath), 0640u);
  struct stat info;
  ASSERT_EQ(stat(mPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, 42u);
}

// The store that could not be read must not replace what it could not see.
TEST_F(PasswordFileTest, UnreadableFilesAnswerFalseAndAreNeverReplaced) {
  std::string target = Path("real");
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "alice:*:1:1:cmds=*::"));
  ASSERT_EQ(symlink(target.c_str(), mPath.c_str()), 0);
  std::string directory = Path("dir");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // The link is refused although its target is a readable file, and so is the directory. After a
  // failed Read the store must decline changes too: writing would leave a file with bob alone
  // where the link was.
  for (const std::string& path : {mPath, directory}) {
    PasswordFile file;
    EXPECT_FALSE(file.Read(path)) << path;
    cpStringArray names;
    EXPECT_FALSE(file.GetUserList(names)) << path;
    EXPECT_EQ(names.size(), 0u) << path;
    EXPECT_FALSE(file.CreateAccount("bob", "pw", "")) << path;
  }
  EXPECT_EQ(FileText(target), "alice:*:1:1:cmds=*::");
  struct stat info;
  // lstat looks at the link itself; stat would follow it and describe the target.
  ASSERT_EQ(lstat(mPath.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(PasswordFileTest, AStoreNeverReadCannotWrite) {
  PasswordFile file;
  // Without a Read the store has been given no path and knows nothing of accounts that may already
  // exist.
  EXPECT_FALSE(file.CreateAccount("alice", "pw", ""));
  EXPECT_FALSE(file.FileReadOK());
}

// A child whose files may not grow past a few bytes: its rewrite fails part-way.
TEST_F(PasswordFileTest, AFailedWriteLeavesTheOldFileWhole) {
  Create("alice", "pw", "read");
  const std::string before = FileText(mPath);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going past the size limit raises SIGXFSZ, which would end the child. Once it is ignored, the
    // write returns an error instead and the store has to handle it. The limit is 16 bytes, the
    // new extra alone has 200.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    PasswordFile file;
    file.Read(mPath);
    // Status 0 means that SetUserExtra reported the failure. _exit ends the child without running
    // exit handlers or flushing output buffers copied from the parent.
    _exit(file.SetUserExtra("alice", std::string(200, 'w')) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail";
  EXPECT_EQ(FileText(mPath), before);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(mDir)) left.push_back(entry.path().filename());
  // The order of directory entries is not specified, so they are sorted before the comparison.
  std::sort(left.begin(), left.end());
  // The lock file stays for the next change; no temporary file does.
  EXPECT_EQ(left, (std::vector<std::string>{"passwd", "passwd.lock"}));
}

// Processes that read the file at the same time and then change it one after
// another (the account pages, the user command) all keep their changes.
TEST_F(PasswordFileTest, ConcurrentChangesOfSeveralProcessesAreAllKept) {
  Create("keep", "pw", "read *");
  constexpr int kProcesses = 6;
  constexpr int kAccounts = 4;
  // Serves as a starting gate. Nothing is ever written to it: a child's read returns 0, for end of
  // file, once every copy of the writing end is closed.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child holds its own copy of the writing end. One left open would keep the read below,
      // and that of the other children, waiting for ever.
      close(start[1]);
      PasswordFile file;
      file.Read(mPath);
      char go;
      // Every child has read the file before any of them changes it.
      if (read(start[0], &go, 1) != 0) _exit(3);
      // All children write the same value here and put their own number into the account names, so
      // the result does not depend on who goes first.
      bool ok = file.SetUserExtra("keep", "read acl");
      for (int a = 0; a < kAccounts; ++a)
        ok = file.CreateAccount("user" + std::to_string(p) + "_" + std::to_string(a), "pw", "") && ok;
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  close(start[0]);
  // Done after the last fork: closing the parent's copy of the writing end is what lets the
  // children go on.
  close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto file = Open();
  cpStringArray names;
  ASSERT_TRUE(file->GetUserList(names));
  // keep and 6 times 4 new accounts make 25. A store that wrote back just its own early reading
  // plus its change would lose accounts added by the others.
  EXPECT_EQ(names.size(), 1u + kProcesses * kAccounts);
  for (int p = 0; p < kProcesses; ++p)
    for (int a = 0; a < kAccounts; ++a)
      EXPECT_TRUE(file->AccountExists("user" + std::to_string(p) + "_" + std::to_string(a))) << p << " " << a;
  EXPECT_EQ(file->GetUserExtra("keep"), "read acl");
}

}  // namespace
