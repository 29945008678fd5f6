/*
 * Runs real child programs through several launchers and checks the collected output, the result
 * code and the state left behind. The piping calls return 0 for success, -1 for a child that
 * failed, and -2 when input was not taken or there was nothing to run; forkfunc and execchild
 * return an exit status instead. The one-megabyte inputs exceed a pipe's usual capacity, so
 * writing to the child and reading from it have to overlap.
 */
#include "base/cpPipeChild.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "tests/base/TempDir.h"

namespace {

// An argv for "/bin/sh -c script" that lives as long as the object.
struct Shell {
  explicit Shell(const std::string& text) : script(text) {}
  char* const* argv() {
    // The list needs pointers to non-const char, hence the casts, and a closing nullptr to mark
    // its end. The pointers lead into script and args, so the object has to outlive the call that
    // uses them.
    args = {const_cast<char*>("sh"), const_cast<char*>("-c"), &script[0], nullptr};
    return args.data();
  }
  std::string script;
  std::vector<char*> args;
};

std::string Megabyte() {
  std::string data(1 << 20, '\0');
  // i * 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern so that a lost
  // or swapped block shows up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST(pipechildTest, OneMegabyteThroughCatIsAppendedAfterExistingOutput) {
  std::string data = Megabyte();
  char* argv[] = {const_cast<char*>("cat"), nullptr};
  cpBuffer out;
  out = "kept:";
  ASSERT_EQ(0, pipechild(out, "/bin/cat", argv, Bytes(data), data.size()));
  ASSERT_EQ(data.size() + 5, out.length());
  EXPECT_EQ(0, memcmp(out.data(), "kept:", 5));
  EXPECT_EQ(0, memcmp(out.data() + 5, data.data(), data.size()));
  EXPECT_EQ(-1, gPipeChildPid);
}

TEST(pipechildTest, ChildThatWritesBeforeReadingDoesNotDeadlock) {
  std::string data = Megabyte();
  // head writes a million bytes before cat reads any input. If the parent sent all its input
  // before reading, the child would block on a full output pipe and the parent on a full input
  // pipe.
  Shell shell("head -c 1000000 /dev/zero; cat");
  cpBuffer out;
  ASSERT_EQ(0, pipechild(out, "/bin/sh", shell.argv(), Bytes(data), data.size()));
  EXPECT_EQ(1000000 + data.size(), out.length());
}

TEST(pipechildTest, ResultCodesFollowHowTheChildEnded) {
  struct Case {
    const char* path;
    const char* script;
    int expected;
  } cases[] = {
      {"/bin/sh", "exit 0", 0},
      {"/bin/sh", "exit 3", -1},
      {"/bin/sh", "kill -TERM $$", -1},
      {"/bin/sh", "kill -KILL $$", -1},
      {"/no/such/program", "", -1},
  };
  // A nonzero exit, death by a signal and a program that cannot be started all give -1, so callers
  // cannot tell them apart by the code.
  for (const Case& c : cases) {
    Shell shell(c.script);
    cpBuffer out;
    EXPECT_EQ(c.expected, pipechild(out, c.path, shell.argv(), nullptr, 0)) << c.path << " " << c.script;
  }
}

TEST(pipechildTest, CollectsStandardErrorWithStandardOutput) {
  Shell shell("echo out; echo err >&2; cat");
  cpBuffer out;
  ASSERT_EQ(0, pipechild(out, "/bin/sh", shell.argv(), Bytes("in\n"), 3));
  EXPECT_STREQ("out\nerr\nin\n", out.c_str());
}

TEST(pipechildTest, NoInputMeansEndOfInputAtOnce) {
  char* argv[] = {const_cast<char*>("cat"), nullptr};
  cpBuffer out;
  EXPECT_EQ(0, pipechild(out, "/bin/cat", argv, nullptr, 0));
  EXPECT_EQ(0u, out.length());
  // A length of 0 means no input even when the pointer is not null.
  EXPECT_EQ(0, pipechild(out, "/bin/cat", argv, Bytes("unused"), 0));
  EXPECT_EQ(0u, out.length());
}

// SIGPIPE keeps its default action here: the library must not die from it.
TEST(pipechildTest, InputTheChildNeverTookIsAFailureEvenWhenItExitsWithZero) {
  std::string data = Megabyte();
  char* argv[] = {const_cast<char*>("true"), nullptr};
  cpBuffer out;
  // A megabyte cannot fit in the pipe, so part of it is still unwritten when the child exits. The
  // exit status of 0 alone would look like success.
  EXPECT_EQ(-2, pipechild(out, "/bin/true", argv, Bytes(data), data.size()));
  EXPECT_EQ(-2, pipetochild("/bin/true", argv, Bytes(data), data.size()));
}

TEST(pipechildTest, AChildThatFailsBeforeTakingItsInputIsAChildFailure) {
  std::string data = Megabyte();
  char* argv[] = {const_cast<char*>("false"), nullptr};
  cpBuffer out;
  // Input is left over here as well, but the child's own failure takes precedence, giving -1 and
  // not -2.
  EXPECT_EQ(-1, pipechild(out, "/bin/false", argv, Bytes(data), data.size()));
  EXPECT_EQ(-1, pipetochild("/bin/false", argv, Bytes(data), data.size()));
}

TEST(pipechildTest, ChildStartsWithTheCallersSigpipeAction) {
  Shell shell("grep SigIgn /proc/$$/status");
  cpBuffer out;
  ASSERT_EQ(0, pipechild(out, "/bin/sh", shell.argv(), nullptr, 0));
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1. The bit for SIGPIPE must be
  // clear, because an ignored signal stays ignored across exec and the caller does not ignore it.
  unsigned long long ignored = strtoull(strchr(out.c_str(), ':') + 1, nullptr, 16);
  EXPECT_EQ(0ull, ignored & (1ull << (SIGPIPE - 1))) << out.c_str();
}

TEST(pipechildTest, LeavesTheSignalMaskAsItWas) {
  sigset_t before, after;
  sigprocmask(SIG_SETMASK, nullptr, &before);
  Shell shell("exit 0");
  cpBuffer out;
  pipechild(out, "/bin/sh", shell.argv(), nullptr, 0);
  pipetochild("/bin/sh", shell.argv(), nullptr, 0);
  sigprocmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&before, SIGCHLD), sigismember(&after, SIGCHLD));
}

class pipetochildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.Made());
    mDir = mTemp.Dir();
  }
  std::string Slurp(const std::string& path) {
    cpBuffer buffer;
    buffer.ReadFile(path.c_str(), 1 << 24);
    // The length is passed explicitly because the megabyte pattern contains NUL bytes, which would
    // otherwise cut the string short.
    return std::string(buffer.c_str(), buffer.length());
  }
  class TempDir mTemp{"pipetochild"};
  std::string mDir;
};

TEST_F(pipetochildTest, FeedsInputAndDiscardsStandardError) {
  std::string data = Megabyte();
  Shell shell("echo noise >&2; cat > " + mDir + "/copy");
  // Catch anything the child might write on our standard error.
  std::string errPath = mDir + "/stderr";
  fflush(stderr);
  int saved = dup(2);
  FILE* err = fopen(errPath.c_str(), "w");
  dup2(fileno(err), 2);
  int result = pipetochild("/bin/sh", shell.argv(), Bytes(data), data.size());
  // Descriptor 2 goes back before the checks below, so that their failure messages reach the real
  // standard error and not the file.
  dup2(saved, 2);
  close(saved);
  fclose(err);
  EXPECT_EQ(0, result);
  EXPECT_EQ(data, Slurp(mDir + "/copy"));
  EXPECT_EQ("", Slurp(errPath));
  EXPECT_EQ(-1, gPipeChildPid);
}

TEST_F(pipetochildTest, NonzeroExitIsMinusOne) {
  Shell shell("exit 3");
  EXPECT_EQ(-1, pipetochild("/bin/sh", shell.argv(), Bytes("x"), 1));
}

TEST(PipeChildTest, RunsThroughPathAndReplacesOutput) {
  PipeChild child;
  child.push_back("sh");
  child.push_back("-c");
  child.push_back("tr a-z A-Z");
  cpBuffer out;
  // Run must discard this text, whereas pipechild appends to what the buffer holds.
  out = "old";
  cpBuffer in;
  in = "shout";
  EXPECT_EQ(0, child.Run(out, in));
  EXPECT_STREQ("SHOUT", out.c_str());
  EXPECT_EQ("sh", child.Program());

  std::string text;
  EXPECT_EQ(0, child.Run(text, "more"));
  EXPECT_EQ("MORE", text);
}

TEST(PipeChildTest, OutputStringEndsAtFirstNul) {
  PipeChild child;
  child.push_back("printf");
  // The program receives a backslash and three zeros and turns them into a NUL itself. It writes
  // five bytes, of which the string keeps the two before the NUL.
  child.push_back("ab\\000cd");
  std::string text;
  EXPECT_EQ(0, child.PipeFrom(text));
  EXPECT_EQ("ab", text);
}

TEST(PipeChildTest, EmptyVectorFailsWithoutForking) {
  PipeChild child;
  cpBuffer out;
  EXPECT_EQ(-2, child.Run());
  EXPECT_EQ(-2, child.PipeFrom(out));
}

TEST(PipeChildTest, FailingProgramIsMinusOne) {
  PipeChild child;
  child.push_back("false");
  EXPECT_EQ(-1, child.PipeTo(std::string("ignored")));
}

// A child that runs past its time limit is ended, even one that never reads
// its input; one that finishes in time is not disturbed.
TEST(PipeChildTest, TimeLimitEndsAChildThatRunsTooLong) {
  const struct {
    const char* script;
    int expected;
  } cases[] = {
      {"sleep 30", -1},
      {"exec sleep 30 <&-", -1},
      {"cat >/dev/null; sleep 30", -1},
      {"cat >/dev/null; echo done", 0},
  };
  for (const auto& c : cases) {
    PipeChild child;
    for (const char* arg : {"/bin/sh", "-c", c.script}) child.push_back(arg);
    child.SetTimeLimit(1);
    time_t start = time(nullptr);
    std::string out;
    // 100000 bytes are more than a pipe usually holds, so with a child that never reads, input is
    // still waiting to be written when the limit expires.
    EXPECT_EQ(c.expected, child.Run(out, std::string(100000, 'm'))) << c.script;
    // Five seconds leaves slack for a busy machine, yet is far below the 30 that sleep would take.
    EXPECT_LE(time(nullptr) - start, 5) << c.script;
  }
}

int ReturnArgument(void* arg) { return *static_cast<int*>(arg); }

int KillSelf(void*) {
  raise(SIGKILL);
  return 0;
}

int CountOpenDescriptors(void*) {
  int open = 0;
  // F_GETFD fails on a closed descriptor and changes nothing on an open one. The count travels
  // back as an exit status, which holds only 0 to 255.
  for (int fd = 0; fd < 1024; ++fd) open += fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
  return open;
}

TEST(forkfuncTest, ReturnsTheFunctionsResultAsExitStatus) {
  int value = 5;
  EXPECT_EQ(5, forkfunc(ReturnArgument, &value));
  value = 0;
  EXPECT_EQ(0, forkfunc(ReturnArgument, &value));
  // A child killed by a signal has no exit status; the 1 returned looks the same as a function
  // returning 1.
  EXPECT_EQ(1, forkfunc(KillSelf, nullptr));
}

TEST(forkfuncTest, ChildKeepsOnlyTheThreeStandardDescriptors) {
  // Without a further open descriptor, the count of 3 could hold merely because there was nothing
  // to close.
  int spare = dup(0);
  EXPECT_EQ(3, forkfunc(CountOpenDescriptors, nullptr));
  close(spare);
}

TEST(execchildTest, ReturnsTheProgramsExitStatus) {
  Shell seven("exit 7");
  EXPECT_EQ(7, execchild("/bin/sh", seven.argv()));
  Shell zero("exit 0");
  EXPECT_EQ(0, execchild("/bin/sh", zero.argv()));
  EXPECT_EQ(1, execchild("/no/such/program", zero.argv()));
}

}  // namespace
