#include "ssh/modssh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SshSessionSupport.h"
#include "SshdServer.h"
#include "ssh/sshmain.h"

namespace {

using ssh_test::SshdServer;
using ssh_test::SshdSuite;

class RunSshTest : public SshdSuite {};

// What the callback saw, and a script of what it types: each step waits
// for a text in the output, then offers its input and answers its result.
struct Step {
  std::string waitFor;
  std::string input;
  int answer;
};

struct Recorder {
  std::vector<Step> steps;
  size_t step = 0;
  size_t offered = 0;  // bytes of the current step's input already handed over
  size_t searchFrom = 0;
  std::string output;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool sawNullFirst = false;
  int calls = 0;
};

int Record(void* context, char* received, unsigned long receivedLength, unsigned long inputSpace, char* input,
           unsigned long* inputLength) {
  Recorder* r = static_cast<Recorder*>(context);
  if (r->calls++ == 0) r->sawNullFirst = received == nullptr;
  if (receivedLength > 0) r->output.append(received, receivedLength);
  if (std::chrono::steady_clock::now() > r->deadline) return -1;
  if (r->step >= r->steps.size()) return 0;
  Step& step = r->steps[r->step];
  if (r->offered == 0 && !step.waitFor.empty()) {
    size_t at = r->output.find(step.waitFor, r->searchFrom);
    if (at == std::string::npos) return 0;
    r->searchFrom = at + step.waitFor.size();
  }
  size_t n = std::min<size_t>(inputSpace, step.input.size() - r->offered);
  memcpy(input, step.input.data() + r->offered, n);
  *inputLength = n;
  r->offered += n;
  if (r->offered < step.input.size()) return 0;
  r->step++;
  r->offered = 0;
  return step.answer;
}

int RunScript(Recorder* recorder, const char* password = SshdServer::kPassword, const char* host = "127.0.0.1") {
  return ssh::runssh(host, SshdServer::kUser, password, &Record, recorder);
}

TEST_F(RunSshTest, AShellThroughAPtyRunsWithTheTerminalModesSent) {
  Recorder r;
  // The pump's standard input is a pipe, not a terminal: the modes sent are
  // those of a terminal never read, every flag off and every special character disabled.
  r.steps = {{"", "stty -a; echo MARK\"\"ER\n", 0}, {"MARKER", "exit\n", 0}};
  EXPECT_EQ(0, RunScript(&r)) << r.output;
  EXPECT_TRUE(r.sawNullFirst);
  for (const char* mode : {"-icanon", "-echo ", "-isig", "-icrnl", "-opost", "-ixon", "intr = <undef>"})
    EXPECT_NE(std::string::npos, r.output.find(mode)) << mode << "\n" << r.output;
}

TEST_F(RunSshTest, OneMebibyteGoesThroughTheSessionAndComesBackByteForByte) {
  std::string payload;
  for (size_t i = 0; payload.size() < 1024 * 1024; i++) payload += static_cast<char>((i * 7 + i / 251) & 0xff);
  Recorder r;
  r.steps = {{"", "echo REA\"\"DY; head -c 1048576; echo; echo DONE; exit\n", 0}, {"READY\n", payload, 0}};
  EXPECT_EQ(0, RunScript(&r));
  size_t start = r.output.find("READY\n");
  ASSERT_NE(std::string::npos, start);
  std::string echoed = r.output.substr(start + 6, payload.size());
  EXPECT_TRUE(echoed == payload) << "first difference at "
                                 << std::mismatch(echoed.begin(), echoed.end(), payload.begin()).first - echoed.begin();
  EXPECT_NE(std::string::npos, r.output.find("DONE", start + 6 + payload.size()));
}

TEST_F(RunSshTest, FailuresToConnectOrLogInAreReportedInTheOutputAndTheResult) {
  struct Case {
    uint16_t port;
    const char* password;
    const char* line;
    int result;
  } cases[] = {
      {static_cast<uint16_t>(ssh_test::FreePort()), SshdServer::kPassword, "Could not connect to 127.0.0.1\n", 3},
      {SshdServer::kPort, "wrong password", "Could not login vantrelsshtest@127.0.0.1\n", 2},
  };
  for (const Case& c : cases) {
    ssh::sshmain_set_port(c.port);
    Recorder r;
    EXPECT_EQ(c.result, RunScript(&r, c.password)) << c.line;
    EXPECT_EQ(c.line, r.output);
  }
}

TEST_F(RunSshTest, CallbackAnswersSteerTheInputAndTheRun) {
  // 1 with the last input: the input closes once it is written, and the shell has its command.
  Recorder withInput;
  withInput.steps = {{"", "exit 0\n", 1}};
  EXPECT_EQ(0, RunScript(&withInput)) << withInput.output;
  // 1 with nothing pending keeps the input open for what comes later.
  Recorder without;
  without.steps = {{"", "", 1}, {"", "echo LA\"\"TER; exit\n", 0}};
  EXPECT_EQ(0, RunScript(&without)) << without.output;
  EXPECT_NE(std::string::npos, without.output.find("LATER"));
  // -1 at once: the child dies of SIGTERM.
  Recorder abort;
  abort.steps = {{"", "", -1}};
  EXPECT_EQ(-1, RunScript(&abort));
}

TEST_F(RunSshTest, TheMainFlowReportsTheRemoteExitStatusAndHowFarItCame) {
  struct Case {
    const char* command;
    const char* password;
    int result;
    int connected;
    int loggedIn;
  } cases[] = {
      {"true", SshdServer::kPassword, 1, 1, 1},
      {"exit 3", SshdServer::kPassword, 0, 1, 1},
      {"true", "wrong password", 0, 1, 0},
  };
  for (const Case& c : cases) {
    int status = ssh_test::RunInChild([&] {
      int devnull = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(devnull, fd);
      int connected = -1, loggedIn = -1;
      int result = ssh::sshmain("127.0.0.1", SshdServer::kUser, c.password, c.command, &connected, &loggedIn);
      return result * 4 + connected * 2 + loggedIn;
    });
    EXPECT_EQ(c.result * 4 + c.connected * 2 + c.loggedIn, status) << c.command;
  }
}

}  // namespace
