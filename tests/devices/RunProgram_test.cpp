/*
 * Runs shell stubs, and this test program itself, through RunProgram and checks the exit status,
 * output, error text and Result that come back. Callbacks drive the runs: ScriptedCallback replays
 * a case's steps, while Writer feeds a long input as space is offered. For that long input the
 * binary starts itself again, and a static initializer turns the copy into a slow reader before
 * main is reached. The tests of command line mode set it inside RunInChild and hand their findings
 * back as a report string.
 */
#include "devices/RunProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "devices/SshRunner.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/TempDir.h"
// After TempDir.h: its TempDir() function hides the fixture's class name.
#include "base/InstallPaths.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

// Started as the runner's child with VANTREL_SLOW_READER set, this program
// is a slow reader: a pipe of the smallest size, a late start, small reads.
// It copies its input to its output.
const bool kSlowReader = [] {
  // Static initializers run before main, so the child never gets as far as running tests; in an
  // ordinary run the variable is absent and this line is all that happens.
  if (getenv("VANTREL_SLOW_READER") == nullptr) return false;
  // Must precede "ready": Writer holds its data back until it has seen output, so the small size
  // is in force before the first byte arrives.
  fcntl(0, F_SETPIPE_SZ, 4096);
  (void)!write(1, "ready\n", 6);
  usleep(300000);
  char buffer[256];
  ssize_t got;
  while ((got = read(0, buffer, sizeof buffer)) > 0) {
    (void)!write(1, buffer, static_cast<size_t>(got));
    // Full reads of 256 bytes take 47 rounds for 12000 bytes, so the pauses add about a quarter of
    // a second.
    usleep(5000);
  }
  _exit(0);
}();

// A process that ended but is not reaped yet no longer runs.
bool ProcessRuns(const std::string& pid) {
  std::string name, state;
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself hold spaces or ")", so the search is for
  // the last one. In "12 (sh) S" it is at index 6 and the state letter two further on, at 8.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class RunProgramTest : public TempDirTest {
 protected:
  // A shell script stub for the program the runner starts.
  std::string Stub(const std::string& body) {
    std::string path = Path("stub" + std::to_string(++mStubs));
    // The temporary stream closes at the end of this statement; a script still open for writing
    // could not be executed.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  int mStubs = 0;
};

struct RunCase {
  const char* name;
  const char* script;
  // Replayed in order by the callback; the third value of a step is what the callback returns.
  std::vector<ScriptedCallback::Step> steps;
  int result;
  const char* output;
  const char* errors;
};

TEST_F(RunProgramTest, ResultsFollowTheProgramAndTheCallback) {
  const RunCase kCases[] = {
      {"silent exit 3", "exit 3", {}, 3, "", ""},
      {"standard error collected, never called back", "echo out; echo oops >&2; exit 1", {}, 1, "out\n", "oops\n"},
      {"success reached, then abort", "exec sleep 5", {{"", "", 1}, {"", "", -1}}, 0, "", ""},
      {"abort in the first pass", "exec sleep 5", {{"", "", -1}}, -1, "", ""},
      {"killed by a signal", "kill -KILL $$", {}, -1, "", ""},
      {"2 with input pending closes it after the write", "exec cat", {{"", "hello\n", 2}}, 0, "hello\n", ""},
      {"2 with nothing pending leaves the input open",
       "exec cat",
       {{"", "", 2, 1}, {"", "late\n", 0, 4}},
       0,
       "late\n",
       ""},
  };
  for (const RunCase& test : kCases) {
    SCOPED_TRACE(test.name);
    ScriptedCallback callback;
    callback.steps = test.steps;
    // No case expects 99, so a status that RunProgram leaves unset fails the comparison.
    int status = 99;
    auto start = std::chrono::steady_clock::now();
    Result run = RunProgram({Stub(test.script)}, "", ScriptedCallback::Pump, &callback, &status);
    EXPECT_EQ(status, test.result);
    EXPECT_EQ(run.GetCode(), test.result == 0 ? Result::Code::kOk : Result::Code::kFailed);
    EXPECT_EQ(callback.output, test.output);
    EXPECT_EQ(run.Message(), test.errors);
    EXPECT_GE(callback.emptyPasses, 1);
    EXPECT_EQ(callback.next, test.steps.size());
    // The sleeping stubs would take 5 seconds, so an abort that merely waited for them would
    // exceed this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

TEST_F(RunProgramTest, ProgramThatCannotStartGives255) {
  ScriptedCallback callback;
  int status = 0;
  EXPECT_FALSE(RunProgram({Path("missing")}, "", ScriptedCallback::Pump, &callback, &status).IsOk());
  EXPECT_EQ(status, 255);
}

// Once the reader is ready, writes the data in the space offered, then asks
// for the input to close.
struct Writer {
  std::string data;
  size_t sent = 0;
  std::string output;
  // Starts at the largest value so that the first offer replaces it.
  unsigned long smallestSpace = ~0UL;

  static int Pump(void* context, char* received, unsigned long receivedLength, unsigned long inputSpace,
                  char* input, unsigned long* inputLength) {
    auto* self = static_cast<Writer*>(context);
    self->output.append(received, receivedLength);
    // Sends nothing before the reader reports ready or after the last byte, but output is still
    // collected on those passes.
    if (self->output.empty() || self->sent == self->data.size()) return 0;
    self->smallestSpace = std::min(self->smallestSpace, inputSpace);
    size_t count = std::min<size_t>(inputSpace, self->data.size() - self->sent);
    self->data.copy(input, count, self->sent);
    *inputLength = count;
    self->sent += count;
    // Asks for the close on the same pass that hands over the last bytes; the reader then meets
    // end of input after them and exits.
    return self->sent == self->data.size() ? 2 : 0;
  }
};

TEST_F(RunProgramTest, InputToASlowReaderIsOfferedOnlyFreeSpaceAndArrivesInOrder) {
  Writer writer;
  // A cycle of 23 letters does not fit evenly into blocks of 256 or 4096 bytes, so a lost,
  // repeated or swapped block breaks the pattern.
  for (int i = 0; i < 12000; ++i) writer.data += static_cast<char>('a' + i % 23);
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  // readlink writes no terminator, hence the one byte kept free above.
  self[length] = '\0';
  setenv("VANTREL_SLOW_READER", "1", 1);
  Result run = RunProgram({self}, "", Writer::Pump, &writer);
  unsetenv("VANTREL_SLOW_READER");
  EXPECT_TRUE(run.IsOk()) << run.Message();
  EXPECT_EQ(writer.output, "ready\n" + writer.data);
  // The reader's full pipe left bytes pending, and less space was offered.
  EXPECT_LT(writer.smallestSpace, 1024u);
}

TEST_F(RunProgramTest, CommandLineModeRunsTheProgramInASessionOfItsOwn) {
  // Field 6 of the stat line is the session id, which equals the process id only for a session's
  // leader.
  std::string script = Stub("[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo own session; exit 4");
  ChildResult child = RunInChild([&] {
    SetSshModeFromCommandLine();
    ScriptedCallback callback;
    int status = 0;
    (void)RunProgram({script}, "", ScriptedCallback::Pump, &callback, &status);
    return std::to_string(status) + " " + callback.output;
  });
  EXPECT_EQ(child.report, "4 own session\n") << child.errors;
}

TEST_F(RunProgramTest, AbortInCommandLineModeEndsTheProgramToo) {
  std::string pidFile = Path("pid");
  // The id is written before "started" triggers the abort, so the file is filled by then; exec
  // keeps that id for the sleep.
  std::string script = Stub("echo $$ > " + pidFile + "; echo started; exec sleep 30");
  ChildResult child = RunInChild([&] {
    SetSshModeFromCommandLine();
    ScriptedCallback callback;
    callback.steps = {{"started", "", -1}};
    int status = 0;
    (void)RunProgram({script}, "", ScriptedCallback::Pump, &callback, &status);
    return std::to_string(status);
  });
  EXPECT_EQ(child.report, "-1") << child.errors;
  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_FALSE(pid.empty());
  bool gone = false;
  // Allows about 2 seconds for the end to show, far less than the 30 the program would sleep by
  // itself.
  for (int tries = 0; tries < 100 && !gone; ++tries, usleep(20000)) gone = !ProcessRuns(pid);
  EXPECT_TRUE(gone) << "the program under the intermediate process still runs";
}

}  // namespace
