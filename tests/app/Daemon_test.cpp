#include "app/Daemon.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/cpClient.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "tests/app/AppTest.h"
#include "tests/base/PlantedFiles.h"

namespace {

bool SocketExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The daemon command of an installation in a temporary base directory, with
// every child switched off: the supervisor itself is under test.
class DaemonCommandTest : public InstalledProgramTest {
 protected:
  void SetUp() override {
    InstalledProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(0, mkdir((mDir + "/run").c_str(), 0755));
    WriteConfig(
        "daemon-cleanup=no\ndaemon-status=no\ndaemon-schedules=no\ndaemon-expirations=no\ndaemon-auth=no\n"
        "daemon-tftpd=no\n");
  }
  void TearDown() override {
    pid_t holder = Holder();
    if (holder > 0) kill(holder, SIGKILL);
    if (mDecoy > 0) {
      kill(mDecoy, SIGKILL);
      waitpid(mDecoy, nullptr, 0);
    }
    InstalledProgramTest::TearDown();
  }

  std::string LockFile() const { return mDir + "/lock/acld.lock"; }
  std::string PidFile() const { return mDir + "/run/vantrel-daemon.pid"; }

  // The process that holds the supervisor's lock, 0 for none (or for
  // something planted there, which is never waited on).
  pid_t Holder() const {
    int fd = open(LockFile().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return 0;
    struct flock probe;
    memset(&probe, 0, sizeof probe);
    probe.l_type = F_WRLCK;
    bool asked = fcntl(fd, F_GETLK, &probe) == 0;
    close(fd);
    return asked && probe.l_type != F_UNLCK ? probe.l_pid : 0;
  }

  // Waits (bounded) until no process holds the lock.
  bool AwaitNoHolder() const {
    for (int i = 0; i < 100; ++i) {
      if (Holder() == 0) return true;
      usleep(100000);
    }
    return false;
  }

  void Start() {
    ChildResult started = Run({"daemon", "start"});
    ASSERT_EQ(0, started.status) << started.errors;
    EXPECT_EQ("Daemon started!\n", started.report);
    ASSERT_GT(Holder(), 0);
  }

  // Starts the daemon with one socket-serving child switched on (as the web
  // server's account, which owns the lock folder in an installation) and
  // answers its socket once it is there, empty without that account.
  std::string StartServing(const std::string& childKey, const std::string& socketName,
                           const std::string& moreConfig = "") {
    const struct passwd* web = getpwnam("webservd");
    if (web == nullptr) return "";
    EXPECT_EQ(0, chown((mDir + "/lock").c_str(), web->pw_uid, web->pw_gid));
    std::string children;
    for (const char* key : {"daemon-cleanup", "daemon-status", "daemon-schedules", "daemon-expirations",
                            "daemon-auth", "daemon-tftpd", "daemon-tracker", "daemon-graphical"})
      children += std::string(key) + (childKey == key ? "=yes\n" : "=no\n");
    WriteConfig(children + moreConfig);
    Start();
    const std::string socket = mDir + "/lock/" + socketName;
    for (int i = 0; i < 200 && !SocketExists(socket); ++i) usleep(50000);
    EXPECT_TRUE(SocketExists(socket)) << socket;
    return socket;
  }

  // The command lock of an installation in dir.
  static std::string DaemonCheckLockFileIn(const std::string& dir) { return dir + "/lock/acldcheck.lock"; }

  static std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
      pid_t pid = atoi(entry->d_name);
      std::string stat;
      if (pid > 0) std::getline(std::ifstream("/proc/" + std::string(entry->d_name) + "/stat"), stat);
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) children.push_back(pid);
    }
    if (proc) closedir(proc);
    return children;
  }

  // One descriptor of a process: what it names, whether it is a plain
  // file of root's open for writing, and whether it closes on exec.
  struct OpenFile {
    int fd;
    std::string target;
    bool rootsWritable;
    bool closeOnExec;
  };
  static std::vector<OpenFile> OpenFiles(pid_t pid) {
    std::vector<OpenFile> files;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    while (dirent* entry = fds ? readdir(fds) : nullptr) {
      char target[4096];
      const std::string path = folder + "/" + entry->d_name;
      ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      std::string flags;
      std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
      for (std::string line; std::getline(info, line);) {
        if (line.compare(0, 6, "flags:") == 0) flags = line.substr(6);
      }
      long mode = strtol(flags.c_str(), nullptr, 8);
      struct stat named;
      bool rootsFile = stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_uid == 0;
      files.push_back({atoi(entry->d_name), std::string(target, static_cast<size_t>(length)),
                       rootsFile && (mode & O_ACCMODE) != O_RDONLY, (mode & O_CLOEXEC) != 0});
    }
    if (fds) closedir(fds);
    return files;
  }

  pid_t mDecoy = 0;
};

TEST_F(DaemonCommandTest, StartStatusStopCycle) {
  ChildResult status = Run({"daemon", "status"});
  EXPECT_EQ(3, status.status);
  EXPECT_EQ("The daemon is not running\n", status.report);
  ChildResult stop = Run({"daemon", "stop"});
  EXPECT_EQ(1, stop.status);
  EXPECT_EQ("The daemon is not running!\n", stop.errors);

  Start();
  pid_t supervisor = Holder();
  std::string pid;
  ASSERT_TRUE(cpReadTextFile(pid, PidFile()));
  EXPECT_EQ(std::to_string(supervisor), pid);
  status = Run({"daemon", "status"});
  EXPECT_EQ(0, status.status);
  EXPECT_EQ("The daemon is running\n", status.report);

  ChildResult again = Run({"daemon", "start"});
  EXPECT_EQ(1, again.status);
  EXPECT_EQ("The daemon is already running\n", again.errors);
  EXPECT_EQ(supervisor, Holder()) << "the running supervisor is untouched";

  stop = Run({"daemon", "stop"});
  EXPECT_EQ(0, stop.status) << stop.errors;
  EXPECT_EQ("Daemon stopped!\n", stop.report);
  EXPECT_EQ(0, Holder());
  EXPECT_FALSE(cpFileExists(PidFile().c_str()));
  EXPECT_EQ(3, Run({"daemon", "status"}).status);
}

TEST_F(DaemonCommandTest, RestartReplacesTheSupervisor) {
  Start();
  pid_t first = Holder();
  ChildResult restart = Run({"daemon", "restart"});
  EXPECT_EQ(0, restart.status) << restart.errors;
  EXPECT_EQ("Daemon stopped!\nDaemon started!\n", restart.report);
  EXPECT_NE(0, Holder());
  EXPECT_NE(first, Holder());
}

TEST_F(DaemonCommandTest, QuitSignalEndsTheSupervisorAndRemovesItsPidFile) {
  for (int signal : {SIGTERM, SIGABRT}) {
    Start();
    kill(Holder(), signal);
    EXPECT_TRUE(AwaitNoHolder()) << "signal " << signal;
    EXPECT_FALSE(cpFileExists(PidFile().c_str())) << "signal " << signal;
  }
}

// Switched on, the graphical child serves its socket in the lock folder as
// the web-server account, which owns that folder in an installation.
TEST_F(DaemonCommandTest, GraphicalChildServesItsSocketWhenSwitchedOn) {
  const std::string socket = StartServing("daemon-graphical", "graphical.sock");
  if (socket.empty()) GTEST_SKIP() << "no web-server account";
  cpClient client;
  client.SetTimeout(20.0);
  ASSERT_TRUE(client.ConnectToUnix(socket));
  cpStringArray request;
  request.PushCopy("dump");
  ASSERT_TRUE(client.DoubleWrite(request));
  cpStringArray reply;
  ASSERT_TRUE(client.DoubleRead(reply));
  EXPECT_STREQ(reply.SafeGet(0), "Dumping current state");
  struct stat info;
  ASSERT_EQ(0, lstat(socket.c_str(), &info));
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  EXPECT_EQ(info.st_uid, getpwnam("webservd")->pw_uid);
  EXPECT_EQ(0, Run({"daemon", "stop"}).status);
}

// A stopped daemon leaves no status socket behind: a notice would wait a
// second on it for a daemon that is not coming back.
TEST_F(DaemonCommandTest, StopRemovesTheStatusDaemonsSocket) {
  const std::string socket = StartServing("daemon-status", "status.sock");
  if (socket.empty()) GTEST_SKIP() << "no web-server account";
  EXPECT_EQ(0, Run({"daemon", "stop"}).status);
  EXPECT_FALSE(SocketExists(socket));
}

// A stop that cannot name the supervisor (its pid file holds no pid) kills
// nothing: the lock's holder is named, and so is every other process of the
// program left alone.
TEST_F(DaemonCommandTest, AStopThatCannotNameTheSupervisorKillsNothing) {
  std::string decoy = mDir + "/cgi-bin/vantrel-worker";
  ASSERT_EQ(0, system(("cp /bin/sleep " + decoy).c_str()));
  mDecoy = fork();
  ASSERT_GE(mDecoy, 0);
  if (mDecoy == 0) {
    execl(decoy.c_str(), decoy.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  Start();
  pid_t supervisor = Holder();
  ASSERT_TRUE(cpWriteTextFile(PidFile().c_str(), "garbage"));
  ChildResult stop = Run({"daemon", "stop"});
  EXPECT_EQ(1, stop.status);
  EXPECT_EQ(0u, stop.errors.find("Lock " + LockFile() + " is held by process " + std::to_string(supervisor)))
      << stop.errors;
  EXPECT_NE(std::string::npos, stop.errors.find(", not by the daemon; nothing was done\n")) << stop.errors;
  EXPECT_EQ(supervisor, Holder());
  EXPECT_EQ(0, kill(mDecoy, 0)) << "another process of the program was killed";
}

// The web account can open the lock folder's files and lock them for ever.
// Every daemon command gives up within its bound, names the holder and
// changes nothing.
TEST_F(DaemonCommandTest, CommandsGiveUpOnACommandLockTheWebAccountHolds) {
  ASSERT_EQ(3, Run({"daemon", "status"}).status);  // root makes the lock files
  if (getpwnam("webservd") == nullptr) GTEST_SKIP() << "no web-server account";
  WebAccountLock held(DaemonCheckLockFileIn(mDir));
  ASSERT_GT(held.Pid(), 0);
  const std::string named = "Lock " + DaemonCheckLockFileIn(mDir) + " is held by process " +
                            std::to_string(held.Pid()) + " (";
  for (const char* word : {"status", "start", "stop", "restart"}) {
    ChildResult result = Run({"daemon", word});
    EXPECT_EQ(1, result.status) << word << ": " << result.errors;
    EXPECT_EQ(0u, result.errors.find(named)) << word << ": " << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find(" of account webservd; nothing was done\n")) << result.errors;
    EXPECT_EQ("", result.report) << word;
  }
  EXPECT_EQ(0, Holder());
  EXPECT_FALSE(cpFileExists(PidFile().c_str()));
  EXPECT_TRUE(held.Alive());
}

// A web-account process holding the supervisor's lock is no daemon: status
// does not call it running, start does not wait on it, and stop names it
// without killing it, even when the pid file names it.
TEST_F(DaemonCommandTest, AForeignHolderOfTheDaemonLockIsNamedNeverKilled) {
  ASSERT_EQ(3, Run({"daemon", "status"}).status);
  if (getpwnam("webservd") == nullptr) GTEST_SKIP() << "no web-server account";
  WebAccountLock held(LockFile());
  ASSERT_GT(held.Pid(), 0);
  const std::string named = "Lock " + LockFile() + " is held by process " + std::to_string(held.Pid()) + " (";
  for (bool namedInPidFile : {false, true}) {
    if (namedInPidFile) {
      ASSERT_TRUE(cpWriteTextFile(PidFile().c_str(), std::to_string(held.Pid()).c_str()));
    }
    for (const char* word : {"status", "start", "stop", "restart"}) {
      ChildResult result = Run({"daemon", word});
      EXPECT_EQ(1, result.status) << word << ": " << result.errors;
      EXPECT_EQ(0u, result.errors.find(named)) << word << ": " << result.errors;
      EXPECT_NE(std::string::npos, result.errors.find(", not by the daemon; nothing was done\n")) << result.errors;
      EXPECT_EQ(std::string::npos, result.report.find("running")) << word << ": " << result.report;
    }
    EXPECT_TRUE(held.Alive()) << "the holder was killed";
    EXPECT_EQ(held.Pid(), Holder());
  }
}

// With the log in a folder the web account writes, its lock on the log's
// lock file neither stops nor holds a root command: the daemon starts and
// stops, and its lines reach the log.
TEST_F(DaemonCommandTest, ALockOnTheLogDelaysRootsCommandsOnlyWithinItsBound) {
  const std::string logs = mDir + "/logs";
  ASSERT_EQ(0, mkdir(logs.c_str(), 0755));
  if (!GiveToWebAccount(logs)) GTEST_SKIP() << "no web-server account";
  WriteConfig("log1=type=file, name=" + logs + "/vantrel.log, level=debug\n"
              "daemon-cleanup=no\ndaemon-status=no\ndaemon-schedules=no\ndaemon-expirations=no\ndaemon-auth=no\n"
              "daemon-tftpd=no\n");
  WebAccountLock held(logs + "/vantrel.log.lock");
  ASSERT_GT(held.Pid(), 0);
  EXPECT_EQ(3, Run({"daemon", "status"}).status);
  ChildResult start = Run({"daemon", "start"});
  ASSERT_EQ(0, start.status) << start.errors;
  bool started = false;
  for (int i = 0; i < 100 && !started; ++i) {
    started = Holder() > 0;
    if (!started) usleep(100000);
  }
  ASSERT_TRUE(started) << "the supervisor did not start";
  ChildResult stop = Run({"daemon", "stop"});
  EXPECT_EQ(0, stop.status) << stop.errors;
  const std::string text = FileText(logs + "/vantrel.log");
  EXPECT_NE(std::string::npos, text.find("Lock " + logs + "/vantrel.log.lock is held by process " +
                                         std::to_string(held.Pid())))
      << text;
  EXPECT_TRUE(held.Alive());
}

// The children that drop to the web account keep no descriptor of a file
// root opened for writing: not the supervisor's lock file, not root's log
// and its lock file. What the supervisor itself holds beside its standard
// descriptors closes when a program is run (close-on-exec).
TEST_F(DaemonCommandTest, ChildrenKeepNoWritableDescriptorOfRootsFiles) {
  const std::string logs = mDir + "/rootlogs";
  ASSERT_EQ(0, mkdir(logs.c_str(), 0755));
  const struct {
    const char* key;
    const char* socket;
  } children[] = {{"daemon-status", "status.sock"}, {"daemon-graphical", "graphical.sock"}};
  for (const auto& child : children) {
    const std::string socket = StartServing(child.key, child.socket, "log1=type=file, name=" + logs +
                                                                         "/vantrel.log, level=debug\n");
    if (socket.empty()) GTEST_SKIP() << "no web-server account";
    const pid_t supervisor = Holder();
    for (const OpenFile& file : OpenFiles(supervisor)) {
      if (file.fd > 2) {
        EXPECT_TRUE(file.closeOnExec) << child.key << ": the supervisor's " << file.target;
      }
    }
    EXPECT_FALSE(FileText(logs + "/vantrel.log").empty()) << "root's log was never opened";
    std::vector<pid_t> kids = ChildrenOf(supervisor);
    ASSERT_FALSE(kids.empty()) << child.key;
    for (pid_t kid : kids) {
      for (const OpenFile& file : OpenFiles(kid)) {
        EXPECT_FALSE(file.rootsWritable) << child.key << " " << kid << " keeps " << file.target;
      }
    }
    EXPECT_EQ(0, Run({"daemon", "stop"}).status);
  }
}

TEST_F(DaemonCommandTest, StatusReportsALockThatCannotBeTaken) {
  ASSERT_EQ(0, mkdir((mDir + "/lock/acldcheck.lock").c_str(), 0755));
  ChildResult status = Run({"daemon", "status"});
  EXPECT_EQ(1, status.status);
  EXPECT_NE(std::string::npos, status.errors.find("Error accessing " + mDir + "/lock/acldcheck.lock\n"))
      << status.errors;
}

// The web account owns the lock folder. What it plants at the supervisor's
// lock is reported as a lock error by every command, never taken for a
// running daemon, never waited on, and what it names is left alone.
TEST_F(DaemonCommandTest, APlantedSupervisorLockIsALockErrorNotARunningDaemon) {
  if (!GiveToWebAccount(mDir + "/lock")) GTEST_SKIP() << "no web-server account";
  for (Planted kind : {Planted::kSymbolicLink, Planted::kFifo, Planted::kHardLink}) {
    Victim victim(mDir + "/victim");
    unlink(LockFile().c_str());
    ASSERT_EQ("", PlantAsWebAccount(kind, LockFile(), victim));
    const std::string error = "Error accessing " + LockFile() + "\n";
    for (const char* word : {"status", "start", "stop"}) {
      ChildResult result = Run({"daemon", word});
      std::string shown = std::string(PlantedName(kind)) + ", daemon " + word;
      EXPECT_EQ(1, result.status) << shown << ": " << result.errors;
      EXPECT_EQ(error, result.errors) << shown;
    }
    EXPECT_EQ(0, Holder());
    EXPECT_EQ("", victim.Changes(kind == Planted::kHardLink ? 2 : 1)) << PlantedName(kind);
  }
}

// With the log in a folder the web account writes, what it plants at the
// log's or its lock's name neither holds a root command nor gets written,
// emptied or re-owned.
TEST_F(DaemonCommandTest, APlantedLogOrLogLockNeitherHoldsNorReachesItsTarget) {
  const std::string logs = mDir + "/logs";
  ASSERT_EQ(0, mkdir(logs.c_str(), 0755));
  if (!GiveToWebAccount(logs)) GTEST_SKIP() << "no web-server account";
  WriteConfig("log1=type=file, name=" + logs + "/vantrel.log, level=debug, rotatesize=100, rotate=2\n");
  for (const char* name : {"vantrel.log", "vantrel.log.lock", "vantrel.log.1"}) {
    for (Planted kind : {Planted::kFifo, Planted::kHardLink}) {
      std::string shown = std::string(PlantedName(kind)) + " at " + name;
      ASSERT_EQ(0, system(("rm -f " + logs + "/*").c_str()));
      Victim victim(mDir + "/victim");
      ASSERT_EQ("", PlantAsWebAccount(kind, logs + "/" + name, victim));
      for (int run = 0; run < 3; ++run) {
        ChildResult status = Run({"daemon", "status"});
        EXPECT_EQ(3, status.status) << shown << ": " << status.errors;
      }
      EXPECT_EQ("", victim.Changes(kind == Planted::kHardLink ? 2 : 1)) << shown;
    }
  }
}

// The supervisor reads the ssh-agent's set-up file, which the web account
// writes: a FIFO there must not hold it before it starts its children.
TEST_F(DaemonCommandTest, AFifoAtTheSshAgentSetUpFileDoesNotHoldTheSupervisor) {
  if (!GiveToWebAccount(mDir + "/lock")) GTEST_SKIP() << "no web-server account";
  WriteConfig("daemon-sshagent=true\ndaemon-cleanup=no\ndaemon-status=no\ndaemon-schedules=no\n"
              "daemon-expirations=no\ndaemon-auth=no\ndaemon-tftpd=no\n");
  Victim victim(mDir + "/victim");
  ASSERT_EQ("", PlantAsWebAccount(Planted::kFifo, mDir + "/lock/ssh-agent.sock.setup", victim));
  Start();
  ChildResult stop = Run({"daemon", "stop"});
  EXPECT_EQ(0, stop.status) << stop.errors;
  EXPECT_EQ("Daemon stopped!\n", stop.report);
}

TEST_F(DaemonCommandTest, BadWordsShowTheUsageAndNonRootIsRefusedFirst) {
  const struct {
    std::vector<std::string> words;
    const char* account;
    bool rootError;
  } cases[] = {
      {{"daemon"}, nullptr, false},           {{"daemon", "Start"}, nullptr, false},
      {{"daemon", "bogus"}, nullptr, false},  {{"daemon"}, "nobody", false},
      {{"daemon", "status"}, "nobody", true}, {{"daemon", "Start"}, "nobody", true},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words, "", c.account);
    std::string shown = Shown(c.words) + (c.account ? " as " + std::string(c.account) : "");
    EXPECT_EQ(2, result.status) << shown << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find("daemon <start|stop|restart|status>")) << shown << result.errors;
    bool refused = result.errors.rfind("Error: You must be root to run this command\n", 0) == 0;
    EXPECT_EQ(c.rootError, refused) << shown << result.errors;
  }
  EXPECT_EQ(0, Holder());
}

}  // namespace
