#include "base/cpSafeOpen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpFile.h"
#include "tests/base/PlantedFiles.h"
#include "tests/base/TempDir.h"

namespace {

// A folder the web account owns and writes, and a root file beside it.
class cpSafeOpenTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "plants as the web account: needs root";
    mShared = Path("shared");
    ASSERT_EQ(0, mkdir(mShared.c_str(), 0755));
    if (!GiveToWebAccount(mShared)) GTEST_SKIP() << "no web-server account";
  }
  std::string mShared;
};

// Whatever is planted, opening gives the planted kind's error, never waits,
// and leaves the victim as it was.
TEST_F(cpSafeOpenTest, PlantedNamesAreRefusedWithoutWaitingOrTouchingTheirTarget) {
  const struct {
    Planted kind;
    int error;
  } cases[] = {{Planted::kSymbolicLink, ELOOP}, {Planted::kFifo, EINVAL}, {Planted::kHardLink, EINVAL}};
  const struct {
    const char* how;
    int (*open)(const std::string&);
  } openers[] = {
      {"open for appending", [](const std::string& p) { return cpOpenChecked(p, O_WRONLY | O_APPEND); }},
      {"open to read", [](const std::string& p) { return cpOpenChecked(p, O_RDONLY); }},
      {"open or create", [](const std::string& p) { return cpOpenOrCreateChecked(p, O_RDWR, 0644); }},
  };
  for (const auto& c : cases) {
    for (const auto& opener : openers) {
      Victim victim(Path("victim"));
      const std::string at = mShared + "/vantrel.log";
      unlink(at.c_str());
      ASSERT_EQ("", PlantAsWebAccount(c.kind, at, victim));
      ChildResult opened = RunInChild(
          [&] {
            int fd = opener.open(at);
            if (fd >= 0 && write(fd, "root's line\n", 12) < 0) return std::string("cannot write");
            return fd >= 0 ? std::string("opened") : std::string(strerror(errno));
          },
          5);
      std::string shown = std::string(PlantedName(c.kind)) + ", " + opener.how;
      EXPECT_EQ(0, opened.status) << shown << ": the open waited";
      EXPECT_EQ(strerror(c.error), opened.report) << shown;
      EXPECT_EQ("", victim.Changes(c.kind == Planted::kHardLink ? 2 : 1)) << shown;
    }
  }
}

// A plain file of one link is used when its owner is ours or the folder's;
// another account's file only in a folder nobody else may write.
TEST_F(cpSafeOpenTest, OwnersThatMayBeTrusted) {
  const struct {
    const char* folder;
    const char* owner;
    bool opens;
  } cases[] = {
      {"shared", "root", true},     {"shared", "webservd", true},  {"shared", "nobody", false},
      {"private", "nobody", true},  {"private", "root", true},
  };
  ASSERT_EQ(0, mkdir(Path("private").c_str(), 0755));
  for (const auto& c : cases) {
    std::string path = Path(c.folder) + "/file";
    unlink(path.c_str());
    ASSERT_TRUE(cpWriteTextFile(path.c_str(), "x"));
    const struct passwd* owner = getpwnam(c.owner);
    ASSERT_NE(nullptr, owner);
    ASSERT_EQ(0, chown(path.c_str(), owner->pw_uid, owner->pw_gid));
    cpFd fd(cpOpenChecked(path, O_RDONLY));
    EXPECT_EQ(c.opens, fd.get() >= 0) << c.folder << ", " << c.owner;
    if (!c.opens) {
      EXPECT_EQ(EPERM, errno) << c.folder << ", " << c.owner;
    }
  }
  cpFd missing(cpOpenChecked(mShared + "/missing", O_RDONLY));
  EXPECT_EQ(ENOENT, errno);
  cpFd created(cpOpenOrCreateChecked(mShared + "/missing", O_RDWR, 0640));
  ASSERT_GE(created.get(), 0);
  struct stat info;
  ASSERT_EQ(0, fstat(created.get(), &info));
  EXPECT_EQ(0u, info.st_uid);
}

// A fresh file replaces the planted name, takes the owner and mode asked
// for, and leaves the planted target alone; a folder named through a link
// is refused when asked.
TEST_F(cpSafeOpenTest, FreshFilesReplaceWhatWasPlanted) {
  const struct passwd* web = getpwnam("webservd");
  for (Planted kind : {Planted::kSymbolicLink, Planted::kFifo, Planted::kHardLink}) {
    Victim victim(Path("victim"));
    const std::string at = mShared + "/vantrel.log.1";
    unlink(at.c_str());
    ASSERT_EQ("", PlantAsWebAccount(kind, at, victim));
    struct stat like = {};
    like.st_uid = web->pw_uid;
    like.st_gid = web->pw_gid;
    like.st_mode = S_IFREG | 0660;
    cpFreshFile how;
    how.like = &like;
    cpFd fd(cpWriteFresh(at, how, "copied\n", 7));
    ASSERT_GE(fd.get(), 0) << PlantedName(kind) << ": " << strerror(errno);
    struct stat info;
    ASSERT_EQ(0, lstat(at.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode)) << PlantedName(kind);
    EXPECT_EQ(1u, info.st_nlink) << PlantedName(kind);
    EXPECT_EQ(web->pw_uid, info.st_uid) << PlantedName(kind);
    EXPECT_EQ(0660u, info.st_mode & 07777) << PlantedName(kind);
    EXPECT_EQ("copied\n", FileText(at)) << PlantedName(kind);
    EXPECT_EQ("", victim.Changes(1)) << PlantedName(kind);
  }
  EXPECT_EQ(0, system(("test -z \"$(ls -A " + mShared + " | grep -v '^vantrel.log.1$')\"").c_str()))
      << "a temporary file was left behind";

  ASSERT_EQ(0, mkdir(Path("elsewhere").c_str(), 0755));
  ASSERT_EQ(0, symlink(Path("elsewhere").c_str(), (mShared + "/linked").c_str()));
  cpFreshFile refusing;
  refusing.refuseLinkedFolder = true;
  EXPECT_EQ(-1, cpCreateFresh(mShared + "/linked/export.csv", refusing));
  EXPECT_EQ(ELOOP, errno);
  EXPECT_FALSE(cpFileExists(Path("elsewhere/export.csv")));
}

// A folder's path is walked one name at a time: a link another account
// could have made refuses the open wherever it sits, a link in a folder
// only root may write is followed, and what a followed link names is
// walked the same way.
TEST_F(cpSafeOpenTest, FolderPathsAreWalkedWithoutFollowingPlantedLinks) {
  const std::string own = Path("own");
  ASSERT_EQ(0, mkdir(own.c_str(), 0755));
  ASSERT_EQ(0, mkdir((own + "/real").c_str(), 0755));
  ASSERT_EQ(0, mkdir((mShared + "/deep").c_str(), 0755));
  ASSERT_EQ(0, symlink((own + "/real").c_str(), (own + "/trusted").c_str()));
  ASSERT_EQ(0, symlink("real", (own + "/relative").c_str()));
  ASSERT_EQ(0, symlink((mShared + "/planted").c_str(), (own + "/intoplanted").c_str()));
  ChildResult planting = RunInChild([&] {
    if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
    bool made = symlink((own + "/real").c_str(), (mShared + "/planted").c_str()) == 0 &&
                mkdir((mShared + "/mine").c_str(), 0755) == 0 &&
                symlink((own + "/real").c_str(), (mShared + "/mine/planted").c_str()) == 0;
    return made ? std::string() : std::string(strerror(errno));
  });
  ASSERT_EQ("", planting.report);
  const struct {
    std::string folder;
    bool opens;
  } cases[] = {
      {own + "/real", true},
      {own + "/trusted", true},
      {own + "/relative", true},
      {mShared + "/deep", true},
      {mShared + "/planted", false},
      {mShared + "/mine/planted", false},
      {mShared + "/planted/../deep", false},
      {own + "/intoplanted", false},
  };
  for (const auto& c : cases) {
    cpFd fd(cpOpenFolderChecked(c.folder));
    EXPECT_EQ(c.opens, fd.get() >= 0) << c.folder;
    if (!c.opens) {
      EXPECT_EQ(ELOOP, errno) << c.folder;
    }
    cpFd written(cpOpenOrCreateChecked(c.folder + "/made", O_WRONLY, 0644));
    EXPECT_EQ(c.opens, written.get() >= 0) << c.folder;
  }
  EXPECT_EQ(-1, cpOpenFolderChecked(own + "/trusted", /*followOwnLinks=*/false));
  EXPECT_EQ(mShared + "/mine/planted", cpFirstLinkIn(mShared + "/mine/planted/x"));
}

// A file written as it is made shows at its name only once whole: a maker
// that fails leaves the old contents and no temporary file behind.
TEST_F(cpSafeOpenTest, FreshFileMadeInPiecesAppearsOnlyWhole) {
  const std::string at = mShared + "/export.csv";
  ASSERT_TRUE(cpWriteAll(cpFd(open(at.c_str(), O_WRONLY | O_CREAT, 0644)).get(), "old\n", 4));
  for (bool fails : {true, false}) {
    cpFd fd(cpWriteFresh(at, cpFreshFile(), [fails](int out) {
      return cpWriteAll(out, "a,b\n", 4) && !fails && cpWriteAll(out, "c,d\n", 4);
    }));
    EXPECT_EQ(fails, fd.get() < 0);
    EXPECT_EQ(fails ? "old\n" : "a,b\nc,d\n", FileText(at));
  }
  EXPECT_EQ(0, system(("test \"$(ls -A " + mShared + ")\" = export.csv").c_str())) << "a temporary file was left behind";
}

// Rewriting a file whole (a configuration file root rewrites, an update
// archive staged in a shared folder) replaces whatever was planted at its
// name, or at the temporary name a write once went through, with a fresh root
// file of the usual mode: the link's target keeps its bytes, owner and mode,
// and a FIFO holds nobody.
TEST_F(cpSafeOpenTest, RewritingReplacesWhatWasPlanted) {
  struct Writer {
    const char* name;
    bool (*write)(const char* path, const void* bytes, unsigned count);
  };
  const Writer writers[] = {
      {"overwrite", cpOverwriteFile},
      {"write via a temporary",
       [](const char* path, const void* bytes, unsigned count) { return cpWriteWholeFile(path, bytes, count, true); }},
  };
  const std::string at = mShared + "/script.conf";
  for (const Writer& writer : writers) {
    for (const std::string& plantedAt : {at, at + ".tmp"}) {
      for (Planted kind : {Planted::kSymbolicLink, Planted::kFifo, Planted::kHardLink}) {
        const std::string shown = std::string(writer.name) + ", " + PlantedName(kind) + " at " + plantedAt;
        Victim victim(Path("victim"));
        unlink(at.c_str());
        unlink(plantedAt.c_str());
        ASSERT_EQ("", PlantAsWebAccount(kind, plantedAt, victim));
        ChildResult written = RunInChild(
            [&] {
              umask(022);
              return std::string(writer.write(at.c_str(), "key=value\n", 10) ? "written" : strerror(errno));
            },
            5);
        EXPECT_EQ(0, written.status) << shown << ": the write waited";
        EXPECT_EQ("written", written.report) << shown;
        struct stat info;
        ASSERT_EQ(0, lstat(at.c_str(), &info));
        EXPECT_TRUE(S_ISREG(info.st_mode)) << shown;
        EXPECT_EQ(1u, info.st_nlink) << shown;
        EXPECT_EQ(0u, info.st_uid) << shown;
        EXPECT_EQ(0644u, info.st_mode & 07777) << shown;
        EXPECT_EQ("key=value\n", FileText(at)) << shown;
        EXPECT_EQ("", victim.Changes(plantedAt == at ? 1 : 2)) << shown;
        if (plantedAt != at) unlink(plantedAt.c_str());
      }
    }
  }
  EXPECT_EQ(0, system(("test -z \"$(ls -A " + mShared + " | grep -v '^script.conf$')\"").c_str()))
      << "a temporary file was left behind";
}

// Asking whether a name exists never waits on a FIFO.
TEST_F(cpSafeOpenTest, AskingWhetherAFileExistsNeverWaits) {
  Victim victim(Path("victim"));
  const std::string at = mShared + "/ssh-agent.sock.setup";
  ASSERT_EQ("", PlantAsWebAccount(Planted::kFifo, at, victim));
  ChildResult asked = RunInChild([&] { return std::string(cpFileExists(at) ? "exists" : "missing"); }, 5);
  EXPECT_EQ(0, asked.status) << "the question waited";
  EXPECT_EQ("exists", asked.report);
}

}  // namespace
