#include "base/cpLogOutput.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>
#include <regex>
#include <string>

#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpTimer.h"
#include "tests/base/OtherProcessLock.h"
#include "tests/base/PlantedFiles.h"
#include "tests/base/TempDir.h"

namespace {

std::string Read(const std::string& path) {
  std::string text;
  cpReadTextFile(text, path);
  return text;
}

// Writes lines "root's line N" through a file output of the options in a
// child; its report is "done" unless it waited past the seconds.
ChildResult LogLines(const std::string& log, const std::string& options, int lines, int seconds) {
  return RunInChild(
      [&] {
        FileOutput output(cpLogOptions("name=" + log + options));
        for (int line = 0; line < lines; ++line) output.OutputMsg(3, "root's line " + std::to_string(line));
        return std::string("done");
      },
      seconds);
}

class cpLogOutputTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mLog = Path("vantrel.log");
  }
  // A log folder the web account owns; empty without that account.
  std::string WebLogFolder() {
    const std::string folder = Path("logs");
    return mkdir(folder.c_str(), 0755) == 0 && GiveToWebAccount(folder) ? folder : "";
  }
  std::string mLog;
};

TEST_F(cpLogOutputTest, AFileLineIsCtimePidPriorityTimerAndMessage) {
  cpLogTimerReset();
  cpLogAddLogOutput("type=FILE, name=" + mLog + ", timer=1");
  time_t before = time(nullptr);
  cpLogError("disk full");
  time_t after = time(nullptr);
  std::string text = Read(mLog);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(text, parts, std::regex("(.{24}) \\[([0-9]+)\\]: err ([0-9]+\\.[0-9]{4}) disk full\n")))
      << text;
  char stamp[2][64];
  ctime_r(&before, stamp[0]);
  ctime_r(&after, stamp[1]);
  EXPECT_TRUE(parts[1] == std::string(stamp[0], 24) || parts[1] == std::string(stamp[1], 24)) << text;
  EXPECT_EQ(std::to_string(getpid()), parts[2]);
  EXPECT_LT(std::stod(parts[3]), 60.0);

  // Lines below the default mask (priorities 0 to 4) stay out.
  cpInfo("not logged");
  EXPECT_EQ(text, Read(mLog));
  // Between lines the file is closed and unlocked, so another process may write.
  EXPECT_TRUE(OtherProcessCanLock(mLog + ".lock"));
}

TEST_F(cpLogOutputTest, StayOpenHoldsFileAndLockUntilDescriptorsAreClosed) {
  cpLogAddLogOutput("type=file, name=" + mLog + ", stayopen=yes, time=0, pid=0");
  EXPECT_TRUE(OtherProcessCanLock(mLog + ".lock"));
  cpLogError("one");
  EXPECT_FALSE(OtherProcessCanLock(mLog + ".lock"));
  cpLogError("two");
  EXPECT_EQ("err one\nerr two\n", Read(mLog));
  cpLogCloseDescriptors();
  EXPECT_TRUE(OtherProcessCanLock(mLog + ".lock"));
  cpLogError("three");  // reopens
  EXPECT_EQ("err one\nerr two\nerr three\n", Read(mLog));
  EXPECT_FALSE(OtherProcessCanLock(mLog + ".lock"));
  cpLogCloseDescriptors();
}

// The process id of a line is asked once per process: a forked child
// writes its own.
TEST_F(cpLogOutputTest, AForkedChildWritesItsOwnProcessId) {
  cpLogAddLogOutput("type=file, name=" + mLog + ", time=0");
  cpLogError("parent");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpLogError("child");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  cpLogError("parent again");
  const std::string parent = "[" + std::to_string(getpid()) + "]: err ";
  EXPECT_EQ(parent + "parent\n[" + std::to_string(child) + "]: err child\n" + parent + "parent again\n", Read(mLog));
}

TEST_F(cpLogOutputTest, UnknownTypesMakeNothing) {
  cpLogAddLogOutput("type=printer, name=" + mLog);
  cpLogAddLogOutput("name=" + mLog);
  cpLogError("nowhere");
  EXPECT_FALSE(cpFileExists(mLog));
}

TEST_F(cpLogOutputTest, LogKeysAreScannedUpToTwoGapsPastTheLastOne) {
  struct Case {
    std::vector<int> keys;
    std::vector<int> read;
  } cases[] = {
      {{1, 3}, {1, 3}},
      {{4}, {}},
      {{1, 2, 4}, {1, 2, 4}},
      {{1, 5}, {1}},
      {{2, 4, 6, 9}, {2, 4, 6}},
  };
  int round = 0;
  for (const Case& c : cases) {
    ++round;
    cpConfig config;
    std::string prefix = mDir + "/r" + std::to_string(round) + "-";
    for (int n : c.keys) config.SetConfigValueWithPrefix("LOG", n, ("type=file, name=" + prefix + std::to_string(n)).c_str());
    config.SetConfigValue("log7", "");
    cpLogProcessConfig(config);
    cpLogError("round %d", round);
    for (int n : c.keys) {
      bool expected = std::find(c.read.begin(), c.read.end(), n) != c.read.end();
      EXPECT_EQ(expected, cpFileExists(prefix + std::to_string(n))) << "round " << round << " log" << n;
    }
  }
}

TEST_F(cpLogOutputTest, RotationKeepsTheConfiguredNumberOfCopies) {
  FileOutput output(cpLogOptions("name=" + mLog + ", time=0, pid=0, rotatesize=30, rotate=3"));
  const char* messages[] = {"first", "second", "third", "fourth", "fifth"};
  auto line = [](const char* message) { return std::string("err ") + message + " line of text\n"; };
  // Lines are 23 or 24 bytes, so every second line passes 30 bytes and rotates.
  for (const char* message : messages) output.OutputMsg(3, (std::string(message) + " line of text").c_str());
  EXPECT_EQ(line("fifth"), Read(mLog));
  EXPECT_EQ(line("third") + line("fourth"), Read(mLog + ".1"));
  EXPECT_EQ(line("first") + line("second"), Read(mLog + ".2"));
  EXPECT_FALSE(cpFileExists(mLog + ".3"));

  for (const char* message : messages) output.OutputMsg(3, (std::string(message) + " line of text").c_str());
  EXPECT_TRUE(cpFileExists(mLog));
  EXPECT_EQ("", Read(mLog));
  EXPECT_EQ(line("fourth") + line("fifth"), Read(mLog + ".1"));  // the line that passed the size is last
  EXPECT_EQ(line("second") + line("third"), Read(mLog + ".2"));
  EXPECT_EQ(line("fifth") + line("first"), Read(mLog + ".3"));
  EXPECT_FALSE(cpFileExists(mLog + ".4"));
}

TEST_F(cpLogOutputTest, RotateZeroEmptiesTheLogWithoutCopies) {
  FileOutput output(cpLogOptions("name=" + mLog + ", time=0, pid=0, rotatesize=1000, rotate=0"));
  std::string long_message(600, 'x');
  output.OutputMsg(3, long_message);
  EXPECT_EQ(605u, Read(mLog).size());
  output.OutputMsg(3, long_message);
  EXPECT_TRUE(cpFileExists(mLog));
  EXPECT_EQ("", Read(mLog));
  EXPECT_FALSE(cpFileExists(mLog + ".1"));
}

TEST_F(cpLogOutputTest, TheLockFileTakesTheLogFilesOwnerAndMode) {
  ASSERT_TRUE(cpWriteTextFile(mLog.c_str(), "old\n"));
  ASSERT_EQ(0, chmod(mLog.c_str(), 0640));
  uid_t owner = getuid();
  if (geteuid() == 0) {
    owner = 1;
    ASSERT_EQ(0, chown(mLog.c_str(), owner, 1));
  }
  FileOutput output(cpLogOptions("name=" + mLog));
  struct stat info;
  ASSERT_EQ(0, stat((mLog + ".lock").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ(owner, info.st_uid);
  EXPECT_EQ("old\n", Read(mLog));

  // Rotated copies take the owner and mode of what they copy.
  FileOutput rotating(cpLogOptions("name=" + mLog + ", rotatesize=1"));
  rotating.OutputMsg(0, "x");
  ASSERT_EQ(0, stat((mLog + ".1").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ(owner, info.st_uid);
}

// A link planted where the log, its lock or a rotated copy belongs must not
// redirect our writes into another file.
TEST_F(cpLogOutputTest, LogLockAndRotatedFilesAreNeverOpenedThroughALink) {
  std::string target = mDir + "/target";
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "precious"));
  struct Case {
    std::string link;
  } cases[] = {{mLog}, {mLog + ".lock"}, {mLog + ".1"}};
  for (const Case& c : cases) {
    for (const std::string& path : {mLog, mLog + ".lock", mLog + ".1"}) unlink(path.c_str());
    ASSERT_EQ(0, symlink(target.c_str(), c.link.c_str()));
    FileOutput output(cpLogOptions("name=" + mLog + ", rotatesize=1, rotate=2"));
    output.OutputMsg(0, "attack");
    output.OutputMsg(0, "attack");
    EXPECT_EQ("precious", Read(target)) << c.link;
  }
}

// The log folder may be one the web account writes. Whatever it plants at
// the log's, the lock's or a rotated copy's name, root's log output neither
// waits on it, nor writes, empties or re-owns what it names, and the lines
// still reach a log file.
TEST_F(cpLogOutputTest, WhatTheWebAccountPlantsInTheLogFolderIsNeverWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "plants as the web account: needs root";
  const std::string folder = WebLogFolder();
  if (folder.empty()) GTEST_SKIP() << "no web-server account";
  const std::string log = folder + "/vantrel.log";
  for (const char* name : {"vantrel.log", "vantrel.log.lock", "vantrel.log.1", "vantrel.log.2"}) {
    for (Planted kind : {Planted::kSymbolicLink, Planted::kFifo, Planted::kHardLink}) {
      std::string shown = std::string(PlantedName(kind)) + " at " + name;
      ASSERT_EQ(0, system(("rm -f " + folder + "/*").c_str()));
      Victim victim(Path("victim"));
      // A log of the web account's with a first rotated copy, as a running
      // installation has them.
      for (const char* existing : {"vantrel.log", "vantrel.log.1"}) {
        if (std::string(existing) == name) continue;
        RunInChild([&] {
          if (!BecomeAccount("webservd")) return std::string();
          cpWriteTextFile((folder + "/" + existing).c_str(), "earlier line\n");
          return std::string();
        });
      }
      ASSERT_EQ("", PlantAsWebAccount(kind, folder + "/" + name, victim)) << shown;
      ChildResult logged = LogLines(log, ", time=0, pid=0, rotatesize=20, rotate=3", 4, 10);
      EXPECT_EQ("done", logged.report) << shown << ": the output waited";
      EXPECT_EQ("", victim.Changes(1)) << shown << " (a planted name is replaced by a file of our own)";
      EXPECT_NE(std::string::npos, (Read(log) + Read(log + ".1")).find("root's line 3")) << shown;
    }
  }
}

// The web account may lock the lock file of a log in a folder it writes,
// for ever. Root's lines still reach the log, each after a bounded wait at
// most, and the log says once that they went out without the lock.
TEST_F(cpLogOutputTest, ALockTheWebAccountHoldsCostsNoLineAndIsNotedOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "locks as the web account: needs root";
  const std::string folder = WebLogFolder();
  if (folder.empty()) GTEST_SKIP() << "no web-server account";
  const std::string log = folder + "/vantrel.log";
  WebAccountLock held(log + ".lock");
  ASSERT_GT(held.Pid(), 0);
  ChildResult logged = LogLines(log, ", time=0, pid=0, rotatesize=20, rotate=2", 4, 20);
  EXPECT_EQ("done", logged.report) << "the output waited without bound";
  const std::string note = "warn Lock " + log + ".lock is held by process " + std::to_string(held.Pid()) +
                           " (";
  const std::string text = Read(log);
  ASSERT_EQ(0u, text.find(note)) << text;
  EXPECT_EQ(text.find(note), text.rfind(note)) << "noted more than once: " << text;
  EXPECT_NE(std::string::npos, text.find(" of account webservd; log lines are written without it\n")) << text;
  for (int line = 0; line < 4; ++line)
    EXPECT_NE(std::string::npos, text.find("err root's line " + std::to_string(line) + "\n")) << text;
  EXPECT_FALSE(cpFileExists(log + ".1")) << "rotated without the lock";
  EXPECT_TRUE(held.Alive());
}

// A log the web account made sparse claims far more than it holds: root's
// rotation copies none of it, says so in the log, and its lines still go in.
TEST_F(cpLogOutputTest, ASparseLogIsNeverCopiedByRotation) {
  if (geteuid() != 0) GTEST_SKIP() << "plants as the web account: needs root";
  const std::string folder = WebLogFolder();
  if (folder.empty()) GTEST_SKIP() << "no web-server account";
  const std::string log = folder + "/vantrel.log";
  constexpr off_t kClaimed = off_t(1) << 30;
  ChildResult planted = RunInChild([&] {
    if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
    cpFd fd(open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    bool made = fd.get() >= 0 && cpWriteAll(fd.get(), "planted\n", 8) && ftruncate(fd.get(), kClaimed) == 0;
    return made ? std::string() : std::string(strerror(errno));
  });
  ASSERT_EQ("", planted.report);
  ChildResult logged = LogLines(log, ", time=0, pid=0, rotatesize=100, rotate=2", 3, 20);
  EXPECT_EQ("done", logged.report);
  EXPECT_FALSE(cpFileExists(log + ".1"));
  struct stat info;
  ASSERT_EQ(0, stat(log.c_str(), &info));
  EXPECT_LT(info.st_blocks * 512, off_t(1) << 20) << "the holes were filled";
  std::string tail(4096, '\0');
  cpFd fd(open(log.c_str(), O_RDONLY));
  ssize_t got = pread(fd.get(), &tail[0], tail.size(), info.st_size - static_cast<off_t>(tail.size()));
  ASSERT_GT(got, 0);
  EXPECT_NE(std::string::npos, tail.find("warn Log file " + log + " claims "))
      << "the refusal is not noted";
  EXPECT_NE(std::string::npos, tail.find(" blocks; it is not rotated\n"));
  EXPECT_NE(std::string::npos, tail.find("err root's line 2\n"));
}

TEST_F(cpLogOutputTest, StandardOutputIsFlushedAfterEveryLine) {
  int out[2];
  ASSERT_EQ(0, pipe(out));
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    cpLogAddLogOutput("type=stdout, time=0, level=debug");
    cpDebug("hello %s", "out");
    _exit(0);  // no stdio flush at exit: the line must already be written
  }
  close(out[1]);
  std::string text;
  char block[256];
  ssize_t got;
  while ((got = read(out[0], block, sizeof block)) > 0) text.append(block, got);
  close(out[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ("[" + std::to_string(child) + "]: debug hello out\n", text);
}

TEST_F(cpLogOutputTest, QuickTraceStartsAFreshDebugFileWithTimer) {
  ASSERT_TRUE(cpWriteTextFile(mLog.c_str(), "stale\n"));
  cpLogQuickTrace(mLog);
  cpDebug("traced");
  std::string text = Read(mLog);
  EXPECT_TRUE(std::regex_match(text, std::regex(".{24} \\[[0-9]+\\]: debug [0-9]+\\.[0-9]{4} traced\n"))) << text;
  cpLogQuickTrace("");
}

TEST(cpLogStreamOutputTest, StreamKeepsFormattedLines) {
  cpLogAddLogOutput("type=stream, time=0, pid=0");
  cpLogError("into the stream");
  const std::string& text = cpLogStreamText();
  EXPECT_EQ("err into the stream\n", text.substr(text.size() - 20));
}

// A UDP socket on 127.0.0.1:514 standing in for the remote syslog server.
class RemoteSyslogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(514);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    cpTimer timer;
    timer.SetMark();
    while (bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (errno == EACCES) GTEST_SKIP() << "binding port 514 needs root";
      ASSERT_LT(timer.Elapsed(), 10.0) << "port 514 stays busy";
      timer.Wait(0.1);
    }
  }
  void TearDown() override { close(mSocket); }

  // The next datagram, or "(none)" after a short wait.
  std::string Receive() {
    pollfd ready = {mSocket, POLLIN, 0};
    if (poll(&ready, 1, 2000) != 1) return "(none)";
    char block[4096];
    ssize_t got = recv(mSocket, block, sizeof block, 0);
    return got < 0 ? "(error)" : std::string(block, got);
  }

  int mSocket = -1;
};

TEST_F(RemoteSyslogTest, DatagramsFollowRfc3164) {
  RemoteSyslogOutput output(cpLogOptions("type=syslogremote, identity=vantrel, host=127.0.0.1"));
  const time_t fifthOfDecember = 1733390442;  // 2024-12-05 09:20:42 in TZ=UTC
  output.SendToSyslog(128, 3, "disk full", fifthOfDecember);
  EXPECT_EQ("<131>Dec  5 09:20:42 vantrel : disk full", Receive());

  output.SendToSyslog(24, 6, "", fifthOfDecember);  // nothing for an empty message
  output.SendToSyslog(24, 6, std::string(1500, 'm').c_str(), fifthOfDecember + 86400 * 10);
  std::string cut = Receive();
  EXPECT_EQ(1023u, cut.size());
  EXPECT_EQ("<30>Dec 15 09:20:42 vantrel : mmm", cut.substr(0, 33));
  EXPECT_EQ("m...", cut.substr(1019));

  output.EnableSyslog("a-very-long-identity-of-more-than-32-characters", true);
  output.CloseDescriptors();
  output.SendToSyslog(8, 4, "x", fifthOfDecember);
  EXPECT_EQ("<12>Dec  5 09:20:42 a-very-long-identity-of-more-tha [" + std::to_string(getpid()) + "]: x", Receive());
}

TEST_F(RemoteSyslogTest, OutputsSendOnlyTheMessageWithTheirFacility) {
  cpLogAddLogOutput("type=syslogremote, facility=local3, level=info, time=1, timer=1");
  time_t before = time(nullptr);
  cpInfo("started");
  std::string packet = Receive();
  ASSERT_GT(packet.size(), 22u);
  char stamp[32];
  struct tm parts;
  localtime_r(&before, &parts);
  strftime(stamp, sizeof stamp, "%b %e %H:%M", &parts);
  EXPECT_EQ("<158>" + std::string(stamp), packet.substr(0, 5 + strlen(stamp)));
  EXPECT_EQ(":SS  : started", packet.substr(5 + strlen(stamp)).replace(1, 2, "SS"));
}

}  // namespace
