#include "devices/SshAgent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "devices/SshRunner.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

const char kPassphrase[] = "open sesame $x";

// ssh-agent processes serving the bench's socket.
int AgentsRunning() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string command = DeviceBench::ReadFile(entry.path().string() + "/cmdline");
    if (command.compare(0, 9, "ssh-agent") != 0 && command.find("/ssh-agent") == std::string::npos) continue;
    if (command.find(SshAgentSocketPath()) != std::string::npos &&
        DeviceBench::ReadFile(entry.path().string() + "/stat").find(") Z") == std::string::npos)
      ++count;
  }
  return count;
}

class SshAgentTest : public DeviceBenchTest {
 protected:
  void SetUp() override {
    DeviceBenchTest::SetUp();
    if (IsSkipped()) return;
    MakeWebUsersKey();
    mStubs = Bench().Dir() + "/agent-stubs";
    MakeStubFolder();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    PrepareSshAgent();
    DeviceBench::KillProcessesNaming(SshAgentSocketPath());
    std::filesystem::remove_all(mStubs);
  }

  // The web account's key, protected by the passphrase, may log in to the
  // devices' root account.
  void MakeWebUsersKey() {
    std::string ssh = Bench().Home("webservd") + "/.ssh";
    if (access((ssh + "/id_ed25519").c_str(), R_OK) == 0) return;
    ChildResult made = RunInChild([&] {
      if (!BecomeAccount("webservd") || mkdir(ssh.c_str(), 0700) != 0) return std::string("no .ssh");
      execl("/usr/bin/ssh-keygen", "ssh-keygen", "-q", "-t", "ed25519", "-N", kPassphrase, "-f",
            (ssh + "/id_ed25519").c_str(), static_cast<char*>(nullptr));
      return std::string("no ssh-keygen");
    });
    ASSERT_EQ(made.status, 0) << made.report << made.errors;
    ASSERT_TRUE(Bench().Authorize("root", DeviceBench::ReadFile(ssh + "/id_ed25519.pub")));
  }

  // Stubs run as the web account and leave their traces beside them.
  void MakeStubFolder() {
    std::filesystem::remove_all(mStubs);
    std::filesystem::create_directories(mStubs);
    chmod(mStubs.c_str(), 0777);
  }

  // A program that shadows the real one through PATH in AsWebUser.
  void Stub(const std::string& name, const std::string& body) {
    std::string path = mStubs + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }

  // Runs body as the web account in a child; its log lines are kept.
  static ChildResult AsWebUser(const std::function<std::string()>& body, const std::string& stubs,
                               const std::string& path = ":/usr/bin:/bin") {
    return RunInChild([&] {
      if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
      SetupUser();
      setenv("PATH", (stubs + path).c_str(), 1);
      static CaptureOutput capture(4000, cpLogOptions("time=0, pid=0"));
      cpLogSetCaptureOutput(&capture);
      std::string answer = body();
      std::string log;
      capture.GetCaptured(log);
      fprintf(stderr, "%s", log.c_str());
      return answer;
    });
  }

  // Logs in to the IOS emulator's root account: only the agent has the key.
  static std::string KeyLogin() {
    ScriptedCallback device;
    device.steps = {{"router1>", "exit\n"}};
    std::string ios = DeviceBench::Get().Address("ios");
    int status = 0;
    (void)runssh2(ios.c_str(), "root", "", ScriptedCallback::Pump, &device, &status);
    return std::to_string(status);
  }

  std::string mStubs;
};

TEST_F(SshAgentTest, StartedAgentLogsInByKeyAndKeepsThePassphraseOutOfTheCaller) {
  ChildResult child = AsWebUser(
      [] {
        std::string before = KeyLogin();
        bool started = StartSshAgent(kPassphrase);
        const char* leaked = getenv("ENV4578923");
        return before + " " + std::to_string(started) + " " + std::to_string(NeedSshAgent()) + " " + KeyLogin() +
               " " + (leaked != nullptr ? leaked : "-");
      },
      mStubs);
  EXPECT_EQ(child.report, "255 1 0 0 -") << child.errors;
  EXPECT_EQ(AgentsRunning(), 1);
  EXPECT_TRUE(PrepareSshAgent());
  EXPECT_FALSE(cpFileExists(SshAgentSetupFile()));
  EXPECT_FALSE(cpFileExists(SshAgentSocketPath()));
  for (int tries = 0; tries < 100 && AgentsRunning() > 0; ++tries) usleep(20000);
  EXPECT_EQ(AgentsRunning(), 0);
}

struct FailedStart {
  const char* name;
  const char* program;  // stubbed through PATH
  const char* body;
  const char* passphrase;
  const char* path;  // after the stubs
  double least;      // seconds the start takes, at least, and a bound against hangs
  double most;       // (ssh-add gets about 6 s; a busy machine adds start-up time)
  const char* message;
};

TEST_F(SshAgentTest, FailedStartsAnswerFalseAndLeaveNothingBehind) {
  const FailedStart kCases[] = {
      {"wrong passphrase", "unused", "", "not it", ":/usr/bin:/bin", 1.5, 12, "Incorrect password for ssh-agent"},
      {"hanging ssh-add is killed", "ssh-add", "echo $$ > $0.pid; exec sleep 30", kPassphrase, ":/usr/bin:/bin", 1.5,
       12, "Incorrect password for ssh-agent"},
      {"no ssh-add to run", "unused", "", kPassphrase, "", 0, 12, "ssh-add could not be run"},
  };
  for (const FailedStart& test : kCases) {
    SCOPED_TRACE(test.name);
    Stub(test.program, test.body);
    auto start = std::chrono::steady_clock::now();
    ChildResult child = AsWebUser([&] { return std::to_string(StartSshAgent(test.passphrase)); }, mStubs, test.path);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(child.report, "0") << child.errors;
    EXPECT_NE(child.errors.find(test.message), std::string::npos) << child.errors;
    EXPECT_GE(took, test.least);
    EXPECT_LE(took, test.most);
    EXPECT_FALSE(cpFileExists(SshAgentSetupFile()));
    EXPECT_FALSE(cpFileExists(SshAgentSocketPath()));
    EXPECT_EQ(AgentsRunning(), 0) << child.errors;
    std::string pid;
    std::ifstream(mStubs + "/" + test.program + ".pid") >> pid;
    EXPECT_TRUE(pid.empty() || DeviceBench::ReadFile("/proc/" + pid + "/stat").find(") S") == std::string::npos)
        << "the hanging ssh-add still runs";
    MakeStubFolder();
  }
}

// A failing "ssh-agent" found through PATH gives way to /usr/bin/ssh-agent;
// once the setup file exists nothing runs at all.
TEST_F(SshAgentTest, SecondAgentFormAndExistingSetupFile) {
  Stub("ssh-agent", "echo ran >> $0.calls; exit 1");
  ChildResult first = AsWebUser([] { return std::to_string(StartSshAgent(kPassphrase)); }, mStubs);
  EXPECT_EQ(first.report, "1") << first.errors;
  EXPECT_EQ(DeviceBench::ReadFile(mStubs + "/ssh-agent.calls"), "ran\n");
  Stub("ssh-add", "echo ran >> $0.calls; exit 1");
  ChildResult again = AsWebUser([] { return std::to_string(StartSshAgent("not it")); }, mStubs);
  EXPECT_EQ(again.report, "1") << again.errors;
  EXPECT_EQ(DeviceBench::ReadFile(mStubs + "/ssh-agent.calls"), "ran\n");
  EXPECT_EQ(DeviceBench::ReadFile(mStubs + "/ssh-add.calls"), "");
  EXPECT_EQ(AgentsRunning(), 1);
}

// Two starts at once make one agent, also when the key addition is slow, as
// on a busy machine: the second waits for the first and finds its agent.
TEST_F(SshAgentTest, ConcurrentStartsMakeOneAgent) {
  const struct {
    const char* name;
    const char* addBody;  // an ssh-add in front of the real one, or none
  } cases[] = {
      {"quick key addition", nullptr},
      {"key addition slower than 2 s", "sleep 2.5; exec /usr/bin/ssh-add \"$@\""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.addBody != nullptr) Stub("ssh-add", test.addBody);
    std::string stubs = mStubs;
    ChildResult both = RunInChild([&] {
      std::string answers;
      pid_t other = fork();
      ChildResult mine = AsWebUser([] { return std::to_string(StartSshAgent(kPassphrase)); }, stubs);
      if (other == 0) _exit(mine.report == "1" ? 0 : 1);
      int status = 0;
      waitpid(other, &status, 0);
      return mine.report + (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? " 1" : " 0");
    });
    EXPECT_EQ(both.report, "1 1") << both.errors;
    EXPECT_EQ(AgentsRunning(), 1);
    PrepareSshAgent();
    DeviceBench::KillProcessesNaming(SshAgentSocketPath());
    MakeStubFolder();
  }
}

TEST_F(SshAgentTest, RefusalsNeverStartAnAgent) {
  EXPECT_FALSE(StartSshAgent(kPassphrase)) << "root is not the web account";
  std::string lockDir = LockDir();
  chmod(lockDir.c_str(), 0500);
  ChildResult unlockable = AsWebUser([] { return std::to_string(StartSshAgent(kPassphrase)); }, mStubs);
  chmod(lockDir.c_str(), 0755);
  EXPECT_EQ(unlockable.report, "0");
  EXPECT_NE(unlockable.errors.find("ssh-agent.lock"), std::string::npos) << unlockable.errors;
  EXPECT_EQ(AgentsRunning(), 0);
}

// The setup file is the web account's: root reads the agent's id from it and
// signals only an ssh-agent of that account; its text never runs.
TEST_F(SshAgentTest, StoppingReadsTheSetupFileAsDataOnly) {
  std::string marker = Bench().Dir() + "/sourced";
  ChildResult sleeper = RunInChild([&] {
    pid_t child = fork();
    if (child == 0) {
      BecomeAccount("webservd");
      execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
      _exit(1);
    }
    std::ofstream(SshAgentSetupFile()) << "SSH_AGENT_PID=" << child << "; export SSH_AGENT_PID;\ntouch " << marker
                                      << "\n";
    bool stopped = PrepareSshAgent();
    usleep(100000);
    bool alive = kill(child, 0) == 0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return std::to_string(stopped) + " " + std::to_string(alive);
  });
  EXPECT_EQ(sleeper.report, "0 1") << sleeper.errors;
  EXPECT_FALSE(cpFileExists(marker));
  EXPECT_FALSE(cpFileExists(SshAgentSetupFile()));
}

}  // namespace
