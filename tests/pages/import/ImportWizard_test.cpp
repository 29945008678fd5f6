#include "pages/import/ImportWizard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpStringTable.h"
#include "tests/pages/import/ImportPagesTest.h"

namespace {

class ImportWizardTest : public ImportPageRequests {
protected:
  void SetUp() override {
    ImportPageRequests::SetUp();
    mkdir(TempDir().c_str(), 0700);
  }
  static cpBuffer Bytes(const std::string &text) {
    cpBuffer buffer;
    EXPECT_TRUE(buffer.append(text.data(), static_cast<uint32_t>(text.size())));
    return buffer;
  }
  static std::string Taken() {
    cpBuffer text;
    if (!TakeImportFile(text))
      return "<none>";
    return std::string(text.c_str(), text.length());
  }
};

// The session's file holds the bytes exactly, readable by its owner only; a
// later save replaces it whole and the first take removes it.
TEST_F(ImportWizardTest, ImportFileIsPrivateAndTakenOnce) {
  std::string name = ImportTempFileName();
  const std::string entry = name.substr(TempDir().size() + 1);
  const std::string bytes("ip access-list extended a\r\n\0secret 5 x\n", 39);
  ASSERT_TRUE(
      SaveImportFile(Bytes("an earlier, longer text that is replaced")));
  ASSERT_TRUE(SaveImportFile(Bytes(bytes)));
  struct stat info {};
  ASSERT_EQ(0, stat(name.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777u);
  for (const auto &file : std::filesystem::directory_iterator(TempDir()))
    EXPECT_NE(0u, file.path().filename().string().rfind(entry + ".", 0))
        << "no temporary file is left: " << file.path();
  EXPECT_EQ(bytes, Taken());
  EXPECT_NE(0, access(name.c_str(), F_OK));
  EXPECT_EQ("<none>", Taken());

  ASSERT_TRUE(SaveImportFile(Bytes("x")));
  RemoveImportFile();
  EXPECT_EQ("<none>", Taken());
}

// The same form posted twice at once (a double click) takes the kept text
// once: the second import finds none, so no list is imported twice.
TEST_F(ImportWizardTest, TwoTakesAtOnceGetTheTextOnce) {
  const int kTakers = 6;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(SaveImportFile(Bytes(std::string(4 << 20, 'x'))));
    int go[2];
    ASSERT_EQ(0, pipe(go));
    pid_t takers[kTakers];
    for (pid_t &taker : takers) {
      taker = fork();
      ASSERT_NE(-1, taker);
      if (taker == 0) {
        close(go[1]);
        char start;
        (void)!read(go[0], &start, 1);  // all start together once the pipe closes
        cpBuffer text;
        _exit(TakeImportFile(text) ? 1 : 0);
      }
    }
    close(go[0]);
    close(go[1]);
    int took = 0;
    for (pid_t taker : takers) {
      int status = 0;
      ASSERT_EQ(taker, waitpid(taker, &status, 0));
      took += WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    EXPECT_EQ(1, took) << "round " << round;
  }
}

// A link planted at the file's name is neither read through nor written
// through: the save replaces the link itself.
TEST_F(ImportWizardTest, LinkAtTheNameIsNotFollowed) {
  std::string target = TempDir() + "/elsewhere";
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "not yours"));
  ASSERT_EQ(0, symlink(target.c_str(), ImportTempFileName().c_str()));
  EXPECT_EQ("<none>", Taken());
  ASSERT_TRUE(SaveImportFile(Bytes("mine")));
  std::string kept;
  ASSERT_TRUE(cpReadTextFile(kept, target));
  EXPECT_EQ("not yours", kept);
  EXPECT_EQ("mine", Taken());
  unlink(target.c_str());
}

// The session code proves a login, so it never shows in the file's name,
// which is a plain entry of the folder whatever the code holds; each session
// has its own file, and without a session there is none.
TEST_F(ImportWizardTest, FileNameHidesTheSessionCode) {
  std::string seen;
  for (const char *session : {"session", "../x", "s2"}) {
    OverrideLoginForCacheProcess("alice", session);
    const std::string name = ImportTempFileName();
    EXPECT_EQ(0u, name.rfind(TempDir() + "/import-", 0)) << name;
    const std::string entry = name.substr(TempDir().size() + 1);
    EXPECT_EQ(std::string::npos, entry.find('/')) << entry;
    EXPECT_EQ(std::string::npos, entry.find(session)) << entry;
    EXPECT_NE(seen, name);
    seen = name;
    ASSERT_TRUE(SaveImportFile(Bytes(session)));
  }
  OverrideLoginForCacheProcess("alice", "../x");
  EXPECT_EQ("../x", Taken());
  OverrideLoginForCacheProcess("alice", "");
  EXPECT_FALSE(SaveImportFile(Bytes("x")));
  EXPECT_EQ("<none>", Taken());
}

// An upload whose wizard was left an hour ago goes at the next save, whoever
// makes it; a recent one of another session and other files stay.
TEST_F(ImportWizardTest, AbandonedUploadsGoAfterAnHour) {
  const struct {
    std::string entry;
    long age;
    bool kept;
  } files[] = {
      {"import-0123abcd", 3700, false},
      {"import-4567ef01.99.tmp", 7200, false},
      {"import-89ab", 600, true},
      {"other-file", 7200, true},
  };
  for (const auto &file : files) {
    const std::string path = TempDir() + "/" + file.entry;
    ASSERT_TRUE(cpWriteTextFile(path.c_str(), "config"));
    const struct timespec times[2] = {{time(nullptr) - file.age, 0}, {time(nullptr) - file.age, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  }
  ASSERT_TRUE(SaveImportFile(Bytes("mine")));
  for (const auto &file : files)
    EXPECT_EQ(file.kept, access((TempDir() + "/" + file.entry).c_str(), F_OK) == 0) << file.entry;
  EXPECT_EQ("mine", Taken());
}

TEST(ImportWizardNames, ItemNamesAndStoredLists) {
  EXPECT_EQ("ACL0", ImportItemName(0, 0));
  EXPECT_EQ("tNetwork3", ImportNewNameItem(1, 3));
  EXPECT_EQ("cService12", ImportChoiceItem(2, 12));

  cpStringTable stored;
  stored.SetWidth(4);
  for (const char *cell : {"5", "edge", "0", "0", "6", "Hosts", "0", "1"})
    stored.PushCopy(cell);
  const struct {
    const char *name;
    int type;
    bool found;
  } cases[] = {{"edge", 0, true},
               {"edge", 1, false},
               {"Hosts", 1, true},
               {"hosts", 1, false},
               {"Host", 1, false}};
  for (const auto &c : cases)
    EXPECT_EQ(c.found, StoredListExists(stored, c.name, c.type))
        << c.name << c.type;
}

} // namespace
