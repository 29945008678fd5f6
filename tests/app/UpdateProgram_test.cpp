#include <curl/curl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/cpFile.h"
#include "base/cpFileLocker.h"
#include "base/cpSort.h"
#include "tests/app/UpdateTestArchive.h"
#include "tests/app/UpdateTestKey.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/PlantedFiles.h"

namespace {

const std::string kSourceTree = VANTREL_TEST_DATA "/../..";
const char kStem[] = "update22-linux";
// Releases are numbered as builds are: an update must be newer than the
// program's own build.
const unsigned long kBuild = std::stoul(cpGetSvnRevision());
const std::string kNext = std::to_string(kBuild + 5);

std::vector<TestMember> ReleaseMembers(const std::string& release) {
  return {{"acl/", AE_IFDIR, "", false, 0755},
          {"acl/installacl", AE_IFREG, "#!/bin/sh\necho " + release + " > ../marker\n", false, 0755}};
}

// An installation in a temporary base directory, run as a child, with an HTTPS
// update server on 127.0.0.1 whose certificate comes from a test authority.
class UpdateProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "the update command needs root";
    std::string pattern = "/tmp/vantrel-update.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    mDir = pattern + "/";
    chmod(mDir.c_str(), 0755);
    mBase = mDir + "inst/";
    mDownloads = mDir + "www/downloads/";
    for (const std::string& dir : {mBase, mBase + "cgi-bin", mBase + "lock", mDir + "www", mDownloads})
      ASSERT_EQ(0, mkdir(dir.c_str(), 0755)) << dir;
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(VANTREL_PROGRAM, mBase + "cgi-bin/vantrel", error)) << error.message();
    chmod((mBase + "cgi-bin/vantrel").c_str(), 0755);
    MakeAuthority("ca");
    MakeAuthority("otherca");
    ASSERT_EQ(0, Openssl({"req",
                          "-x509",
                          "-newkey",
                          "ec",
                          "-pkeyopt",
                          "ec_paramgen_curve:prime256v1",
                          "-nodes",
                          "-keyout",
                          mDir + "server.key",
                          "-out",
                          mDir + "server.pem",
                          "-days",
                          "2",
                          "-subj",
                          "/CN=127.0.0.1",
                          "-addext",
                          "subjectAltName=IP:127.0.0.1",
                          "-CA",
                          mDir + "ca.pem",
                          "-CAkey",
                          mDir + "ca.key"}));
    ASSERT_TRUE(cpWriteTextFile((mDir + "release.key").c_str(), mKey.PrivatePem(), false));
    StartServer();
    Configure("");
  }
  void TearDown() override {
    if (mServer > 0) {
      kill(mServer, SIGTERM);
      waitpid(mServer, nullptr, 0);
    }
    std::error_code ignored;
    if (!mDir.empty()) std::filesystem::remove_all(mDir, ignored);
  }

  int Openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/openssl", argv).status;
  }
  void MakeAuthority(const std::string& name) {
    ASSERT_EQ(0, Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                          "-keyout", mDir + name + ".key", "-out", mDir + name + ".pem", "-days", "2", "-subj",
                          "/CN=vantrel test " + name}));
  }
  void StartServer() {
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    mServer = fork();
    if (mServer == 0) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      execl("/usr/bin/python3", "python3", VANTREL_TEST_DATA "/app/update_server.py", (mDir + "www").c_str(),
            (mDir + "server.pem").c_str(), (mDir + "server.key").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    std::string port;
    char c;
    for (int tries = 0; tries < 100 && port.find('\n') == std::string::npos; ++tries) {
      pollfd fd = {pipeFds[0], POLLIN, 0};
      if (poll(&fd, 1, 100) > 0 && read(pipeFds[0], &c, 1) == 1) port += c;
    }
    close(pipeFds[0]);
    ASSERT_NE(std::string::npos, port.find('\n')) << "the test server did not start";
    mServerAddress = "https://127.0.0.1:" + port.substr(0, port.find('\n')) + "/";
  }
  // The base directory's configuration: the test key, server and authority, plus extra lines.
  void Configure(const std::string& extra, const std::string& server = "", const std::string& authority = "ca") {
    std::string text = "UpdatePublicKey=" + mKey.PublicPemLine() +
                       "\nUpdateServer=" + (server.empty() ? mServerAddress : server) + "\nUpdateCAFile=" + mDir +
                       authority + ".pem\n" + extra;
    ASSERT_TRUE(cpWriteTextFile((mBase + "vantrel.conf").c_str(), text, false));
  }
  // Signs an archive of these members with the release tool; both land where the server serves them.
  void Publish(const std::string& release, const std::vector<TestMember>& members, const std::string& stem = kStem) {
    ASSERT_TRUE(WriteTestTar(mDownloads + stem + ".tgz", members, true));
    ChildResult signing = RunProgram(kSourceTree + "/tools/sign-update.sh",
                                     {"sign-update.sh", mDir + "release.key", "22", "linux", release,
                                      mDownloads + stem + ".tgz", mDownloads + stem + ".sig"});
    ASSERT_EQ(0, signing.status) << signing.errors;
  }
  void Publish(const std::string& release) { Publish(release, ReleaseMembers(release)); }
  ChildResult Run(const std::vector<std::string>& arguments, const char* account = nullptr) {
    std::vector<std::string> argv = {mBase + "cgi-bin/vantrel", "update"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(mBase + "cgi-bin/vantrel", argv, "/", account);
  }
  std::string Read(const std::string& path) {
    std::string text;
    return cpReadTextFile(text, path) ? text : "<none>";
  }
  bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  UpdateTestKey mKey{2048};
  std::string mDir;
  std::string mBase;
  std::string mDownloads;
  std::string mServerAddress;
  pid_t mServer = -1;
};

TEST_F(UpdateProgramTest, GoodReleaseIsFoundInstalledAndThenCurrent) {
  Publish(kNext);
  ChildResult check = Run({"check"});
  EXPECT_EQ(0, check.status) << check.errors;
  EXPECT_NE(std::string::npos, check.report.find("Checking for available updates\nA new update is available.\n"))
      << check.report;
  EXPECT_FALSE(Exists(mBase + "marker"));

  ChildResult full = Run({});
  ASSERT_EQ(0, full.status) << full.report << full.errors;
  EXPECT_NE(std::string::npos, full.report.find("Software update found... installing...")) << full.report;
  EXPECT_EQ(kNext + "\n", Read(mBase + "marker"));
  EXPECT_EQ(Read(mDownloads + std::string(kStem) + ".sig"), Read(mBase + "update.sig"));
  EXPECT_FALSE(Exists(mBase + "update"));
  EXPECT_FALSE(Exists(mBase + "acl"));

  ChildResult again = Run({"check"});
  EXPECT_NE(std::string::npos, again.report.find("No new updates are available.\n")) << again.report;
}

// An installer that fails leaves the release unrecorded, so it is still
// offered, also when the caller started the command with SIGCHLD ignored
// (an ignored signal survives exec, and no status could be waited for then).
TEST_F(UpdateProgramTest, AFailingInstallerIsReportedAndTheReleaseStaysOffered) {
  std::vector<TestMember> members = ReleaseMembers(kNext);
  members[1].content = "#!/bin/sh\necho started > ../marker\nexit 3\n";
  Publish(kNext, members);
  for (bool ignoreChildren : {false, true}) {
    ChildResult result = RunInChild([&] {
      if (ignoreChildren) signal(SIGCHLD, SIG_IGN);
      std::string program = mBase + "cgi-bin/vantrel";
      char* argv[] = {&program[0], const_cast<char*>("update"), const_cast<char*>("finish"), nullptr};
      execv(program.c_str(), argv);
      return std::string("cannot run ") + program;
    });
    EXPECT_EQ(1, result.status) << ignoreChildren << result.report << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find("Error running " + mBase + "acl")) << result.errors;
    EXPECT_EQ("started\n", Read(mBase + "marker")) << ignoreChildren;
    EXPECT_FALSE(Exists(mBase + "update.sig")) << ignoreChildren;
    EXPECT_FALSE(Exists(mBase + "cgi-bin/vantrel.release")) << ignoreChildren;
    ChildResult check = Run({"check"});
    EXPECT_NE(std::string::npos, check.report.find("A new update is available.\n")) << ignoreChildren << check.report;
    unlink((mBase + "marker").c_str());
  }
}

TEST_F(UpdateProgramTest, BadSignatureFilesAreNeverStaged) {
  Publish(kNext);
  std::string good = Read(mDownloads + std::string(kStem) + ".sig");
  std::string forged = good;
  forged.replace(forged.find("release " + kNext), 8 + kNext.size(), "release " + std::to_string(kBuild + 6));
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"altered text", forged},
      {"sixteen bytes", good.substr(0, 16)},
      {"truncated", good.substr(0, good.size() - 40)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cpWriteTextFile((mDownloads + kStem + ".sig").c_str(), c.file, false));
    ChildResult result = Run({"check"});
    EXPECT_EQ(0, result.status) << c.what;
    EXPECT_NE(std::string::npos, result.report.find("No new updates are available.\n")) << c.what << result.report;
    EXPECT_FALSE(Exists(mBase + "update/update.sig")) << c.what;
  }
}

TEST_F(UpdateProgramTest, ArchiveChangedAfterSigningIsRefused) {
  Publish(kNext);
  ASSERT_TRUE(WriteTestTar(mDownloads + kStem + ".tgz", ReleaseMembers("other"), true));
  ChildResult result = Run({"finish"});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.errors.find("Error downloading new software update\nError Downloading Update!\n"))
      << result.errors;
  EXPECT_FALSE(Exists(mBase + "marker"));
  EXPECT_FALSE(Exists(mBase + "acl"));
}

TEST_F(UpdateProgramTest, ReleasesNotAboveTheInstalledOneAreRefused) {
  // A fresh installation has no installed signature file: its own build is the floor.
  for (unsigned long release : {kBuild, kBuild - 1}) {
    Publish(std::to_string(release));
    ChildResult result = Run({"finish"});
    EXPECT_EQ(0, result.status) << release;
    EXPECT_NE(std::string::npos, result.report.find("The update is not newer than the installed version.\n"))
        << release << result.report;
    EXPECT_FALSE(Exists(mBase + "marker")) << release;
  }
  Publish(kNext);
  ASSERT_EQ(0, Run({"finish"}).status);
  EXPECT_EQ(kNext + "\n", Read(mBase + "cgi-bin/vantrel.release"));
  // Neither the same release, an older one above the build, nor one offered
  // after the signature file beside the base has gone comes back in.
  const struct {
    const char* what;
    unsigned long release;
    bool dropSignature;
  } cases[] = {
      {"same", kBuild + 5, false},
      {"older", kBuild + 4, false},
      {"older without the signature file", kBuild + 4, true},
  };
  for (const auto& c : cases) {
    if (c.dropSignature) unlink((mBase + "update.sig").c_str());
    // A different archive, so the signature file differs from the installed one.
    Publish(std::to_string(c.release), ReleaseMembers("old"));
    ChildResult result = Run({"finish"});
    EXPECT_EQ(0, result.status) << c.what;
    EXPECT_NE(std::string::npos, result.report.find("The update is not newer than the installed version.\n"))
        << c.what << result.report;
    EXPECT_EQ(kNext + "\n", Read(mBase + "marker")) << c.what;
    EXPECT_FALSE(Exists(mBase + "acl")) << c.what;
  }
}

// Only root may have written the record: one that another account could
// change would let it lower the floor.
TEST_F(UpdateProgramTest, AReleaseRecordOthersCouldWriteStopsTheUpdate) {
  Publish(kNext);
  const std::string record = mBase + "cgi-bin/vantrel.release";
  ASSERT_TRUE(cpWriteTextFile((mDir + "low").c_str(), "1\n"));
  const struct {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"writable by others", [&] { return cpWriteTextFile(record.c_str(), "1\n") && chmod(record.c_str(), 0666) == 0; }},
      {"owned by nobody", [&] { return cpWriteTextFile(record.c_str(), "1\n") && chown(record.c_str(), 65534, 65534) == 0; }},
      {"a link", [&] { return symlink((mDir + "low").c_str(), record.c_str()) == 0; }},
      {"no number", [&] { return cpWriteTextFile(record.c_str(), "soon\n") && chmod(record.c_str(), 0644) == 0; }},
  };
  for (const auto& c : cases) {
    unlink(record.c_str());
    ASSERT_TRUE(c.make()) << c.what;
    ChildResult result = Run({"finish"});
    EXPECT_NE(std::string::npos, result.errors.find("Refusing the release record " + record)) << c.what << result.errors;
    EXPECT_FALSE(Exists(mBase + "marker")) << c.what;
  }
}

TEST_F(UpdateProgramTest, UnsafeMembersRefuseTheReleaseBeforeWriting) {
  const TestMember cases[] = {
      {"../x", AE_IFREG, "x"},
      {"/tmp/vantrel-update-absolute-member", AE_IFREG, "x"},
      {"acl/link", AE_IFLNK, "/etc/passwd"},
  };
  for (const TestMember& member : cases) {
    std::vector<TestMember> members = ReleaseMembers(kNext);
    members.insert(members.begin() + 1, member);
    Publish(kNext, members);
    ChildResult result = Run({"finish"});
    EXPECT_EQ(1, result.status) << member.name;
    EXPECT_NE(std::string::npos, result.errors.find("Refused archive member " + member.name)) << result.errors;
    EXPECT_FALSE(Exists(mBase + "acl")) << member.name;
    EXPECT_FALSE(Exists(mDir + "x"));
    EXPECT_FALSE(Exists("/tmp/vantrel-update-absolute-member"));
    EXPECT_FALSE(Exists(mBase + "update.sig")) << member.name;
  }
}

TEST_F(UpdateProgramTest, DownloadFailuresSayWhy) {
  const struct {
    const char* what;
    bool publish;
    std::string server;
    const char* authority;
    std::string expectedOut;
    std::string expectedErr;
  } cases[] = {
      {"unreachable", true, "https://127.0.0.1:1/", "ca",
       "No new updates could be downloaded.\nPlease check connectivity to https://127.0.0.1:1/\n",
       curl_easy_strerror(CURLE_COULDNT_CONNECT)},
      {"untrusted certificate", true, "", "otherca", "No new updates could be downloaded.\n",
       curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)},
      {"missing file", false, "", "ca", "No new updates could be downloaded.\n", "HTTP status 404"},
  };
  for (const auto& c : cases) {
    if (c.publish) Publish(kNext);
    if (!c.publish) std::filesystem::remove_all(mDownloads);
    Configure("", c.server, c.authority);
    ChildResult result = Run({"check"});
    EXPECT_EQ(0, result.status) << c.what;
    EXPECT_NE(std::string::npos, result.report.find(c.expectedOut)) << c.what << result.report;
    EXPECT_NE(std::string::npos, result.errors.find("Error downloading... " + c.expectedErr))
        << c.what << result.errors;
    EXPECT_FALSE(Exists(mBase + "update/update.sig")) << c.what;
  }
}

TEST_F(UpdateProgramTest, LocalTarFiles) {
  Publish(kNext);
  const std::string tar = mDir + "release.tar";
  ASSERT_TRUE(WriteTestTar(mDir + "empty.tar", {}, false));
  ASSERT_TRUE(WriteTestTar(tar, {{std::string(kStem) + ".sig", AE_IFREG, Read(mDownloads + kStem + ".sig")}}, false));
  const struct {
    std::string file;
    std::string expected;
  } cases[] = {
      {mDir + "nosuch.tar", "Could not locate file, try using the full path name of the file.\n"},
      {mDir + "empty.tar", "The update file is corrupt or not compatible with this version.\n"},
      {tar, "A new update is available.\n"},
  };
  // With a local file the prerelease switch does not change the names.
  Configure("QAMode=true\n", "https://127.0.0.1:1/");
  for (const auto& c : cases) {
    ChildResult result = Run({"check", c.file});
    EXPECT_EQ(0, result.status) << c.file;
    EXPECT_NE(std::string::npos, result.report.find("Installing from file " + c.file + "\n" + c.expected))
        << c.file << result.report;
  }
}

TEST_F(UpdateProgramTest, PrereleaseNamesEndInQa) {
  Publish(kNext, ReleaseMembers(kNext), std::string(kStem) + "qa");
  Configure("QAMode=true\n");
  ChildResult result = Run({"check"});
  EXPECT_NE(std::string::npos, result.report.find("Configured for prerelease (development series) updates.\n"
                                                  "Update platform is linux\n"))
      << result.report;
  EXPECT_NE(std::string::npos, result.report.find("A new update is available.\n")) << result.report;
}

TEST_F(UpdateProgramTest, SecondRunWaitsForTheLock) {
  Publish(kNext);
  cpFileLocker lock(mBase + "lock/update.lock");
  ASSERT_TRUE(lock.Lock(false));
  auto start = std::chrono::steady_clock::now();
  std::thread release([&lock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lock.Unlock();
  });
  ChildResult result = Run({"check"});
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_NE(std::string::npos, result.report.find("A new update is available.\n")) << result.report;
}

// The web account can open the lock folder's files and hold a lock for
// ever: the update gives up within its bound, names the holder and installs
// nothing.
TEST_F(UpdateProgramTest, ALockTheWebAccountHoldsStopsTheUpdateWithinItsBound) {
  Publish(kNext);
  const std::string lockFile = mBase + "lock/update.lock";
  ASSERT_TRUE(cpWriteTextFile(lockFile.c_str(), ""));
  chmod(lockFile.c_str(), 0644);
  if (getpwnam("webservd") == nullptr) GTEST_SKIP() << "no web-server account";
  WebAccountLock held(lockFile);
  ASSERT_GT(held.Pid(), 0);
  for (const std::vector<std::string>& words : {std::vector<std::string>{"check"},
                                                std::vector<std::string>{"finish", mDownloads + "none.tar"}}) {
    ChildResult result = Run(words);
    EXPECT_EQ(1, result.status) << words[0] << ": " << result.errors;
    EXPECT_EQ(0u, result.errors.find("Lock " + lockFile + " is held by process " + std::to_string(held.Pid()) + " ("))
        << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find(" of account webservd; nothing was changed\n")) << result.errors;
    EXPECT_EQ(std::string::npos, result.report.find("Update")) << result.report;
  }
  EXPECT_TRUE(held.Alive());
}

TEST_F(UpdateProgramTest, OnlyRootWithKnownArgumentsRuns) {
  Publish(kNext);
  const struct {
    std::vector<std::string> arguments;
    const char* account;
    const char* firstError;
  } cases[] = {
      {{"check"}, "nobody", "Error: You must be root to run this command\n"},
      {{"one", "two", "three"}, nullptr, ""},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.arguments, c.account);
    EXPECT_EQ(2, result.status) << c.arguments[0];
    EXPECT_EQ(0u, result.errors.find(c.firstError)) << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find("update")) << result.errors;
    EXPECT_FALSE(Exists(mBase + "update")) << c.arguments[0];
  }
}

// The program is copied into the staging directory and run from there, so it
// must be a directory no one but root can write.
TEST_F(UpdateProgramTest, UnsafeStagingDirectoryIsRefused) {
  Publish(kNext);
  ASSERT_EQ(0, mkdir((mDir + "elsewhere").c_str(), 0700));
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"open to others",
       [](const std::string& path) { return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0; }},
      {"a link", [this](const std::string& path) { return symlink((mDir + "elsewhere").c_str(), path.c_str()) == 0; }},
      {"owned by nobody",
       [](const std::string& path) {
         return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    std::string staging = mBase + "update";
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    ASSERT_TRUE(c.make(staging)) << c.what;
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"finish"}}) {
      ChildResult result = Run(arguments);
      EXPECT_EQ(1, result.status) << c.what;
      EXPECT_NE(std::string::npos, result.errors.find("Refusing to stage the update in " + mBase + "update/"))
          << c.what << result.errors;
      EXPECT_FALSE(Exists(mDir + "elsewhere/doupdate")) << c.what;
      EXPECT_FALSE(Exists(mBase + "marker")) << c.what;
    }
  }
}

}  // namespace
