#include "app/Supervisor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "tests/base/PollUntil.h"

namespace {

// A clock and a fork the supervision steps see instead of the real ones.
double gFakeNow = 0;
int gForks = 0;
pid_t gForkAnswer = 0;

double FakeClock() { return gFakeNow; }
pid_t FakeFork() {
  ++gForks;
  return gForkAnswer;
}
int NeverRuns() { return 0; }

class ProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakeNow = 1000;
    gForks = 0;
    gForkAnswer = 424242;
    gRunningProcs = 0;
    SetSupervisorClock(FakeClock);
    SetSupervisorFork(FakeFork);
  }
  void TearDown() override {
    SetSupervisorClock(nullptr);
    SetSupervisorFork(nullptr);
    gRunningProcs = 0;
  }
  // Moves the clock to seconds after the start and makes one step.
  static void StepAt(Proc& proc, double seconds, long reaped = 0) {
    gFakeNow = 1000 + seconds;
    proc.Check(reaped);
  }
};

TEST_F(ProcTest, StartsAfterItsFirstDelayThenAfterEachRestartDelay) {
  Proc cleanup(3, 86400, NeverRuns, true);
  StepAt(cleanup, 3);
  EXPECT_EQ(0, gForks) << "the delay must be exceeded, not just reached";
  StepAt(cleanup, 3.001);
  ASSERT_EQ(1, gForks);
  EXPECT_EQ(424242, cleanup.Pid());
  EXPECT_EQ(1, gRunningProcs);
  StepAt(cleanup, 50, 777);
  EXPECT_EQ(424242, cleanup.Pid()) << "another child's reaping is not this one's";
  StepAt(cleanup, 100, 424242);
  EXPECT_EQ(0, cleanup.Pid());
  EXPECT_EQ(0, gRunningProcs);
  StepAt(cleanup, 100 + 86400);
  EXPECT_EQ(1, gForks) << "the restart delay counts from the reaping";
  StepAt(cleanup, 100 + 86400.001);
  EXPECT_EQ(2, gForks);
  EXPECT_EQ(1, gRunningProcs);
}

TEST_F(ProcTest, ChildWhoseKeyIsOffNeverStarts) {
  Proc off(0, 0.1, NeverRuns, false);
  for (double at : {0.0, 1.0, 1e6}) StepAt(off, at);
  EXPECT_EQ(0, gForks);
  EXPECT_FALSE(off.Started());
}

TEST_F(ProcTest, FailedForkLeavesNoPidNorCountAndWaitsTheDelayAgain) {
  gForkAnswer = -1;
  Proc status(3, 0.1, NeverRuns, true);
  StepAt(status, 3.5);
  ASSERT_EQ(1, gForks);
  EXPECT_EQ(0, status.Pid());
  EXPECT_EQ(0, gRunningProcs);
  EXPECT_FALSE(status.Started()) << "the first delay still applies";
  StepAt(status, 6.4);
  EXPECT_EQ(1, gForks) << "the next try waits the delay from the failure";
  gForkAnswer = 5151;
  StepAt(status, 6.6);
  EXPECT_EQ(2, gForks);
  EXPECT_EQ(5151, status.Pid());
}

TEST(ExpirationRestartDelayTest, IntervalFromConfigurationAtLeastFifteenSeconds) {
  const struct {
    const char* value;  // null: key absent
    double delay;
  } cases[] = {{nullptr, 120}, {"10 sec", 15}, {"15 sec", 15}, {"16 sec", 16}, {"5 min", 300}};
  for (const auto& c : cases) {
    if (c.value) {
      gConfig.SetConfigValue("ExpirationCheckInterval", c.value);
    } else {
      gConfig.RemoveKey("ExpirationCheckInterval");
    }
    EXPECT_EQ(c.delay, ExpirationRestartDelay()) << (c.value ? c.value : "absent");
  }
  gConfig.RemoveKey("ExpirationCheckInterval");
}

// Children that write what happens to them into a shared journal.
std::string gJournal;
volatile sig_atomic_t gQuitSeen = 0;

void Note(const char* what) {
  char line[64];
  int length = snprintf(line, sizeof line, "%s %d\n", what, static_cast<int>(getpid()));
  int fd = open(gJournal.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd >= 0) {
    (void)!write(fd, line, static_cast<size_t>(length));
    close(fd);
  }
}

void QuitNoted(int) {
  Note("quit");
  gQuitSeen = 1;
}

// Runs until told to quit, then lingers so that a second SIGQUIT would show.
// SIGQUIT stays blocked except inside sigsuspend: a quit arriving between the
// check and the wait would otherwise leave the role waiting for ever.
int LongRole() {
  sigset_t quit, waiting;
  sigemptyset(&quit);
  sigaddset(&quit, SIGQUIT);
  sigprocmask(SIG_BLOCK, &quit, &waiting);
  signal(SIGQUIT, QuitNoted);
  Note("start");
  sigdelset(&waiting, SIGQUIT);
  while (!gQuitSeen) sigsuspend(&waiting);
  usleep(400000);
  return 0;
}
int PassRole() {
  Note("pass");
  return 0;
}
int DisabledRole() {
  Note("never");
  return 0;
}

std::vector<std::string> JournalLines(const char* what) {
  std::string text;
  cpReadTextFile(text, gJournal);
  std::istringstream in(text);
  std::vector<std::string> pids;
  std::string word, pid;
  while (in >> word >> pid) {
    if (word == what) pids.push_back(pid);
  }
  return pids;
}

bool WaitFor(const char* what, size_t count) {
  return PollUntil([&] { return JournalLines(what).size() >= count; }, 10000);
}

class SupervisionTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-supervise.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    gJournal = mDir + "/journal";
  }
  void TearDown() override {
    unlink(gJournal.c_str());
    rmdir(mDir.c_str());
  }
  std::string mDir;
};

// Ends with the supervisor's exit status, -1 when it did not end in time.
int AwaitExit(pid_t pid) {
  int status = 0;
  if (PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000))
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST_P(SupervisionTest, KilledChildReturnsAndQuitSignalReachesEachRunningChildOnce) {
  pid_t supervisor = fork();
  ASSERT_GE(supervisor, 0);
  if (supervisor == 0) {
    InstallDaemonSignals();
    Proc first(0, 0.2, LongRole, true), second(0, 0.2, LongRole, true);
    Proc pass(0, 0.1, PassRole, true), disabled(0, 0, DisabledRole, false);
    Supervise({&first, &second, &pass, &disabled}, 0.02);
    _exit(0);
  }
  ASSERT_TRUE(WaitFor("start", 2) && WaitFor("pass", 2));
  std::string killed = JournalLines("start")[0];
  kill(atoi(killed.c_str()), SIGKILL);
  ASSERT_TRUE(WaitFor("start", 3)) << "a killed child comes back after its restart delay";

  kill(supervisor, GetParam());
  EXPECT_EQ(0, AwaitExit(supervisor));
  std::vector<std::string> starts = JournalLines("start");
  std::map<std::string, int> quits;
  for (const std::string& pid : JournalLines("quit")) ++quits[pid];
  EXPECT_EQ(3u, starts.size()) << "no child starts once the quit signal came";
  EXPECT_EQ(0, quits.count(killed));
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(1, quits[starts[i]]) << "child " << starts[i];
  EXPECT_TRUE(JournalLines("never").empty());
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, SupervisionTest, ::testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) { return "Signal" + std::to_string(info.param); });

}  // namespace
