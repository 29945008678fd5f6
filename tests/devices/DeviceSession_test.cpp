/*
 * Drives a DeviceSession through the runner's callback, with no device, child process or real
 * waiting. A test builds a session on the fixture's runner, queues commands, then feeds chunks of
 * device output through Pass and compares what the session writes back and the result it returns.
 * The fake family's script decides what counts as a device error and what cleanup queues, and it
 * records each command handed over with its output. Runner, script, device and clock outlive a
 * single session, so the loops over several sessions clear or advance that state between rows.
 */
#include "devices/DeviceSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "devices/DeviceRunner.h"
#include "records/Device.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

// In seconds. The idle test adds to it instead of waiting.
double sFakeNow = 1000.0;
double FakeClock() { return sFakeNow; }

// What the session learns from "router1#": the name anchored at the line start, then anything up
// to one closing character. The ".*" lets the same pattern match "router1(config)#" after a mode
// change.
const char kRouterPattern[] = "^router1.*[\\>#%\\$]{1}[[:space:]]*";

// A session on a device of the fake family under a fake clock; the test plays
// the runner, handing over the device's output chunk by chunk.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base directory has to exist before a session makes its transcript file.
    DevicesBaseDir();
    DeviceSession::SetClock(FakeClock);
    // The clock value is a global, so an earlier test may have left it advanced.
    sFakeNow = 1000.0;
    mDevice.SetID(4100);
    mDevice.SetPassword("pw-Secret-1");
    mDevice.SetEnablePass("en-Secret-2");
    mDevice.SetTimeout("5 min");
  }
  // The clock is set through a static call and would otherwise stay in force for sessions outside
  // this fixture.
  void TearDown() override { DeviceSession::SetClock(nullptr); }

  // One pass of the runner: the result, and what the session wrote in `written`.
  int Pass(const std::string& received, std::string& written, unsigned long space = 4096) {
    std::vector<char> in(received.begin(), received.end());
    in.push_back('\0');
    std::vector<char> input(space + 1);
    // Starts at a value no pass produces: a pass that sends nothing has to set the length to 0, or
    // `written` would hold 99 NUL bytes instead of being empty.
    unsigned long length = 99;
    // The context is the runner, not the session, so a session built on mRunner must be alive
    // whenever Pass is called.
    int result = DeviceSession::SshCallback(&mRunner, in.data(), received.size(), space, input.data(), &length);
    written.assign(input.data(), length);
    return result;
  }
  static std::vector<std::string> Queue(std::initializer_list<const char*> entries) {
    return std::vector<std::string>(entries.begin(), entries.end());
  }
  static cpStringArray Array(const std::vector<std::string>& entries) {
    cpStringArray array;
    for (const std::string& entry : entries) array.push_back(entry);
    return array;
  }

  // Declared first: the override has to stand before mRunner can make a link, and reverse
  // destruction keeps the script alive until the runner is gone.
  FakeFamily mFamily;
  Device mDevice;
  DeviceRunner mRunner{mDevice};
};

// One pass with its expected effects. In the table below, 0 means carry on, 1 comes with the pass
// that sends the queue's last entry, and 2 comes when a prompt returns and nothing is left to
// send. The rollback line is the exception: it is the last one sent, yet its pass returns 0.
struct Step {
  const char* received;
  const char* written;
  int result;
};

// A queue and its passes, then the state expected after the last pass. `handled` lists the command
// and output pairs that reached the link's HandleOutput; with `config` set, a device error leads
// to a rollback instead of the cleanup lines.
struct SessionCase {
  const char* name;
  std::vector<std::string> queue;
  std::vector<Step> steps;
  std::string pattern;
  std::vector<std::pair<std::string, std::string>> handled;
  bool errorFlag;
  bool config = false;
  bool refuseOutput = false;  // the link refuses every answer it is handed
};

// The learnt pattern keeps at most ten characters of the escaped prompt: "core\.router-01" becomes
// "core\.rout", while "admin@fw1" stops at nine because a tenth would split an escape pair. For
// lines sent together, the answers pile up and go over with the last command: the first echo line
// "conf t" and the final prompt line are trimmed, which leaves "router1(config)#no x" and
// "router1(config)#end".
TEST_F(SessionTest, LearnsThePromptAndSendsOneCommandPerPrompt) {
  mFamily.script.errorText = "% Invalid";
  const SessionCase cases[] = {
      {"banner then the prompt: learnt and sent in the same pass",
       Queue({"show privilege", "exit"}),
       {{"\r\nUser Access Verification\r\n\r\n", "", 0},
        {"router1#", "show privilege\n", 0},
        {"show privilege\r\nCurrent privilege level is 15\r\nrouter1#", "exit\n", 1}},
       kRouterPattern,
       {{"show privilege", "Current privilege level is 15"}},
       false},
      {"a prompt longer than ten bytes once escaped is cut",
       Queue({"a", "b"}),
       {{"core.router-01>", "a\n", 0}, {"a\r\ncore.router-01(config)#", "b\n", 1}},
       "^core\\.rout.*[\\>#%\\$]{1}[[:space:]]*",
       {{"a", ""}},
       false},
      {"the cut keeps an escape pair whole, so the prompt matches again",
       Queue({"id", "ls", "exit"}),
       {{"Last login\r\nadmin@fw1:~$ ", "id\n", 0},
        {"id\r\nuid=0(root)\r\nadmin@fw1:~$ ", "ls\n", 0},
        {"ls\r\nadmin@fw1:~$ ", "exit\n", 1},
        {"exit\r\nadmin@fw1:~$ ", "", 2}},
       "^admin@fw1.*[\\>#%\\$]{1}[[:space:]]*",
       {{"id", "uid=0(root)"}, {"ls", ""}},
       false},
      {"show ver: echo and prompt trimmed, output called back",
       Queue({"show ver", "next", "last"}),
       {{"router1#", "show ver\n", 0}, {"show ver\r\nCisco IOS 15.2\r\nuptime 3 weeks\r\nrouter1#", "next\n", 0}},
       kRouterPattern,
       {{"show ver", "Cisco IOS 15.2\nuptime 3 weeks"}},
       false},
      {"a prompt split across chunks",
       Queue({"a", "b"}),
       {{"rou", "", 0}, {"ter1#", "a\n", 0}, {"a\r\nok\r\nrou", "", 0}, {"ter1#", "b\n", 1}},
       kRouterPattern,
       {{"a", "ok"}},
       false},
      {"a device error: cleanup skips the rest and rollback is sent once",
       Queue({"conf t", "bad", "good", "exit"}),
       {{"router1#", "conf t\n", 0},
        {"conf t\r\nrouter1(config)#", "bad\n", 0},
        {"bad\r\n% Invalid input\r\nrouter1(config)#", "rollback\n", 0},
        {"rollback\r\nrouter1(config)#", "", 2}},
       kRouterPattern,
       {{"conf t", ""}, {"bad", "% Invalid input"}},
       true,
       true},
      {"commands sent together, answered in pieces: the last is handed over with its own answer",
       Queue({kPipelineFlag, "3", "conf t", "no x", "end", kPipelineFlag, "1", "exit"}),
       {{"router1#", "conf t\nno x\nend\n", 0},
        {"conf t\r\nrouter1(config)#", "", 0},
        {"no x\r\nrouter1(config)#", "", 0},
        {"end\r\nrouter1#", "exit\n", 1}},
       kRouterPattern,
       {{"end", "router1(config)#no x\nrouter1(config)#end"}},
       false},
      {"commands sent together, the device gone after the first answer: none was answered",
       Queue({kPipelineFlag, "3", "conf t", "no x", "end", kPipelineFlag, "1", "exit"}),
       {{"router1#", "conf t\nno x\nend\n", 0}, {"conf t\r\nrouter1(config)#", "", 0}},
       kRouterPattern,
       {},
       false},
      {"an answer the link refuses: cleanup before anything more is sent",
       Queue({"conf t", "int x", "exit"}),
       {{"router1#", "conf t\n", 0}, {"conf t\r\nrouter1(config)#", "end\n", 0}},
       kRouterPattern,
       {{"conf t", ""}},
       true,
       false,
       true},
  };
  for (const SessionCase& test : cases) {
    SCOPED_TRACE(test.name);
    // The script belongs to the fixture, so the pairs of the previous case would otherwise count
    // here.
    mFamily.script.handled.clear();
    mFamily.script.handleOutput = !test.refuseOutput;
    DeviceSession session(&mRunner);
    session.SetSendingConfig(test.config);
    session.QueueCommands(Array(test.queue));
    // Routes answers through the runner to FakeLink::HandleOutput, which fills `handled` and
    // returns handleOutput as its verdict.
    session.SetOutputCallback(DeviceRunner::OutputCallback, &mRunner);
    for (const Step& step : test.steps) {
      std::string written;
      EXPECT_EQ(Pass(step.received, written), step.result) << step.received;
      EXPECT_EQ(written, step.written) << step.received;
    }
    EXPECT_EQ(session.PromptPattern(), test.pattern);
    EXPECT_EQ(mFamily.script.handled, test.handled);
    EXPECT_EQ(session.ErrorFlag(), test.errorFlag);
  }
  // This counter is not cleared between cases, so it covers the whole table: the config case
  // rolled back once, and the refused answer, with `config` false, got "end" from cleanup instead.
  EXPECT_EQ(mFamily.script.rollbacks, 1);
}

// With twenty in flight each returning prompt counts one command as done,
// also a prompt with the next command's echo on the same line.
TEST_F(SessionTest, PipelineKeepsTwentyInFlightAndSendsTheLastCommandAlone) {
  std::vector<std::string> queue = {kPipelineFlag, "20"};
  for (int i = 1; i <= 30; ++i) queue.push_back("c" + std::to_string(i));
  // Going back to one at a time makes "exit" wait until all thirty commands have been answered.
  for (const char* entry : {kPipelineFlag, "1", "exit"}) queue.push_back(entry);
  DeviceSession session(&mRunner);
  session.QueueCommands(Array(queue));
  session.SetOutputCallback(DeviceRunner::OutputCallback, &mRunner);
  std::string written;
  std::string first;
  for (int i = 1; i <= 20; ++i) first += "c" + std::to_string(i) + "\n";
  Pass("router1#", written);
  EXPECT_EQ(written, first);
  for (int pair = 0; pair < 15; ++pair) {
    std::string a = "c" + std::to_string(2 * pair + 1);
    std::string b = "c" + std::to_string(2 * pair + 2);
    // Two prompts in one chunk, the first followed on its line by the echo of b. Both must count,
    // which frees two places.
    Pass(a + "\r\nrouter1#" + b + "\r\nrouter1#", written);
    std::string expected;
    // Passes 0 to 4 refill the two freed places, from c21 and c22 up to c29 and c30. Passes 5 to
    // 13 send nothing, and pass 14 answers c29 and c30, so "exit" may go.
    if (pair < 5) expected = "c" + std::to_string(21 + 2 * pair) + "\nc" + std::to_string(22 + 2 * pair) + "\n";
    if (pair == 14) expected = "exit\n";
    EXPECT_EQ(written, expected) << "pass " << pair;
  }
  // The flag and its number steer the session; they must reach neither the output callback nor the
  // collected output.
  for (const auto& handled : mFamily.script.handled) EXPECT_NE(handled.first, kPipelineFlag);
  cpStringArray output;
  session.GetOutput(output);
  EXPECT_EQ(output.CountMatches(kPipelineFlag), 0u);
}

// The flag has no number after it. The first pass returns 0 because an entry is still queued
// behind "a"; the next consumes the flag, returning 1 with nothing written; the one after finds
// the queue used up and returns 2.
TEST_F(SessionTest, PipelineFlagAsTheLastEntryIsConsumedWithoutEffect) {
  DeviceSession session(&mRunner);
  session.QueueCommands(Array({"a", kPipelineFlag}));
  std::string written;
  EXPECT_EQ(Pass("router1#", written), 0);
  EXPECT_EQ(written, "a\n");
  EXPECT_EQ(Pass("a\r\nrouter1#", written), 1);
  EXPECT_EQ(written, "");
  EXPECT_EQ(Pass("router1#", written), 2);
  EXPECT_STREQ(session.NextCommand(), "");
}

// Three limits apply: before a prompt is known, 90 s or the device's time-out if shorter;
// afterwards the device's time-out; after an error, 120 s. Each is tried on both sides, except the
// shorter device time-out.
TEST_F(SessionTest, IdleTimeOutsEndTheSessionWithALineSayingSo) {
  const struct {
    const char* name;
    const char* timeout;
    bool learnPrompt;
    bool error;
    double silence;
    bool ends;
  } cases[] = {
      {"no prompt, 90 s", "5 min", false, false, 90.5, true},
      {"no prompt, under 90 s", "5 min", false, false, 89.0, false},
      {"no prompt, the shorter device time-out", "1 min", false, false, 60.5, true},
      {"prompt known, under the device time-out", "5 min", true, false, 299.0, false},
      {"prompt known, past the device time-out", "5 min", true, false, 300.5, true},
      {"after an error, 120 s", "10 min", true, true, 120.5, true},
      {"after an error, under 120 s", "10 min", true, true, 119.0, false},
  };
  mFamily.script.errorText = "% Invalid";
  // Cleanup then leaves the queue alone and `done` unset, so a session with an error keeps waiting
  // and its time-out can be observed.
  mFamily.script.cleanupExits = false;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    mDevice.SetTimeout(test.timeout);
    DeviceSession session(&mRunner);
    session.QueueCommands(Array({"a", "b", "c"}));
    std::string written;
    if (test.learnPrompt) Pass("router1#", written);
    if (test.error) Pass("a\r\n% Invalid input\r\n", written);
    sFakeNow += test.silence;
    // An empty chunk stands for a silent device. In the rows without a prompt this is the
    // session's first pass, so the silence must count from before any traffic.
    EXPECT_EQ(Pass("", written) == -1, test.ends);
    cpStringArray errors = session.Said();
    bool said = errors.size() > 0 && std::string(errors.back()).find("sent nothing") != std::string::npos;
    EXPECT_EQ(said, test.ends);
    // The flag is not checked in the other rows, since a device error sets it without any
    // time-out.
    if (test.ends) {
      EXPECT_TRUE(session.ErrorFlag());
    }
    // Exceeds the longest time-out in the table, 600 s, so idle time carried over from this
    // session would end a later row that must go on.
    sFakeNow += 1000;
  }
}

TEST_F(SessionTest, OutputKeepsEachAnswerOnLinesOfItsOwnAndNoCommandGivesOneEmptyLine) {
  {
    DeviceSession session(&mRunner);
    cpStringArray output;
    session.GetOutput(output);
    // Asserted, not just expected, because Get(0) needs the line to exist.
    ASSERT_EQ(output.size(), 1u);
    EXPECT_STREQ(output.Get(0), "");
  }
  DeviceSession session(&mRunner);
  session.QueueCommands(Array({"a", "b", "c"}));
  std::string written;
  Pass("router1#", written);
  Pass("a\r\nline a\r\nrouter1#", written);
  Pass("b\r\nline b\r\nrouter1#", written);
  cpStringArray output;
  session.GetOutput(output);
  // Answers are trimmed of their echo and prompt lines; c has none yet.
  ASSERT_EQ(output.size(), 2u);
  EXPECT_STREQ(output.Get(0), "line a");
  EXPECT_STREQ(output.Get(1), "line b");
}

// After the first pass "a" is sent and "b" is next. Inserting puts "answer" in front of "b"; two
// skips pass over both and reach the end, where NextCommand gives an empty string and a further
// insert becomes the next entry.
TEST_F(SessionTest, InsertAndSkipWorkOnTheNextEntry) {
  DeviceSession session(&mRunner);
  session.QueueCommands(Array({"a", "b"}));
  std::string written;
  Pass("router1#", written);
  session.InsertCommand("answer");
  EXPECT_STREQ(session.NextCommand(), "answer");
  session.SkipNextCommand();
  EXPECT_STREQ(session.NextCommand(), "b");
  session.SkipNextCommand();
  EXPECT_STREQ(session.NextCommand(), "");
  session.InsertCommand("late");
  EXPECT_STREQ(session.NextCommand(), "late");
  // Forgetting the prompt makes the next pass learn it afresh from "router1(config)#" and still
  // send "late" in that same pass.
  session.ResetPrompt();
  EXPECT_EQ(session.PromptPattern(), "");
  EXPECT_EQ(Pass("a\r\nrouter1(config)#", written), 1);
  EXPECT_EQ(written, "late\n");
}

// Chunks hold the traffic byte for byte, input cut to the runner's space
// included; the device's passwords and a transfer password never appear.
TEST_F(SessionTest, TranscriptHoldsTheTrafficWithSecretsMasked) {
  std::string path = DeviceDumpFile(mDevice.ID());
  {
    // The block ends the session before its transcript is read back.
    DeviceSession session(&mRunner);
    // The device's own passwords are masked without this; a transfer password has to be
    // registered.
    session.AddSecret("xfer-Secret-3");
    session.QueueCommands(Array({"enable", "en-Secret-2", "copy scp://aclfile:xfer-Secret-3@h/f run"}));
    std::string written;
    // Seven bytes, "enable" and its newline, do not fit into a space of four, so they take two
    // passes and two transcript records.
    Pass("r1>", written, 4);
    EXPECT_EQ(written, "enab");
    Pass("", written, 4);
    EXPECT_EQ(written, "le\n");
    Pass("enable\r\nPassword: ", written);
    EXPECT_EQ(written, "");
    // The enable password goes out in pieces of the runner's space.
    EXPECT_EQ(Pass("\r\nr1#", written, 4), 0);
    // Twelve bytes leave as "en-S", "ecre" and "t-2" with the newline. No piece could be
    // recognised as the secret alone, so the transcript holds them as one masked record.
    EXPECT_EQ(written, "en-S");
    Pass("", written, 4);
    Pass("", written, 4);
    EXPECT_EQ(written, "t-2\n");
    Pass("\r\nr1#", written);
    // The device echoes a secret split between two chunks.
    Pass("copy scp://aclfile:xfer-Sec", written);
    Pass("ret-3@h/f run\r\nr1#", written);
  }
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string transcript = DeviceBench::ReadFile(path);
  // All three passwords contain this word, so one search covers them.
  EXPECT_EQ(transcript.find("Secret"), std::string::npos) << transcript;
  // The byte counts are those of the masked text: six asterisks and a newline make 7. In the split
  // echo, the first record stops after "aclfile:" at 19 bytes, and the secret's beginning is held
  // back until the next chunk completes it.
  const std::string expected =
      "\n****DATA FROM DEVICE: 3 BYTES****\nr1>"
      "\n****DATA TO DEVICE: 4 BYTES****\nenab"
      "\n****DATA TO DEVICE: 3 BYTES****\nle\n"
      "\n****DATA FROM DEVICE: 18 BYTES****\nenable\r\nPassword: "
      "\n****DATA FROM DEVICE: 5 BYTES****\n\r\nr1#"
      "\n****DATA TO DEVICE: 7 BYTES****\n******\n"
      "\n****DATA FROM DEVICE: 5 BYTES****\n\r\nr1#"
      "\n****DATA TO DEVICE: 34 BYTES****\ncopy scp://aclfile:******@h/f run\n"
      "\n****DATA FROM DEVICE: 19 BYTES****\ncopy scp://aclfile:"
      "\n****DATA FROM DEVICE: 19 BYTES****\n******@h/f run\r\nr1#";
  EXPECT_EQ(transcript, expected);
}

// A link planted in the transcript's place is replaced, never written through.
TEST_F(SessionTest, TranscriptDoesNotFollowAPlantedLink) {
  std::string path = DeviceDumpFile(mDevice.ID());
  std::string target = TempDir() + "planted-target";
  // A target left from an earlier run would make the final check fail.
  unlink(target.c_str());
  {
    DeviceSession session(&mRunner);
    // symlink fails on an existing name, so a newly built session must have no transcript at this
    // path yet; the file is made only with the first traffic.
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    session.QueueCommands(Array({"a"}));
    std::string written;
    Pass("router1#", written);
  }
  // Opening the dangling link for writing would have created its target.
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

}  // namespace
