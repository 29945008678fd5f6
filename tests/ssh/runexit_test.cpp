/*
 * Checks how fatal errors and exits leave a client run, and that the password prompt and the
 * allocators behave as callers rely on. RunClient executes a body and reports through RunOutcome
 * whether it returned, and otherwise the exit code and message. Outside a run the same fatal calls
 * end the process, so those tests use EXPECT_EXIT, which runs the statement in a child process.
 */
#include "ssh/runexit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "SshTestSupport.h"
#include "base/cpSshFatal.h"
#include "ssh/xmalloc.h"

namespace {

using ssh_test::FatalOf;

// Shows whether the stack was unwound: the flag it points to is set only by the destructor, so the
// flag must outlive the object.
struct Marker {
  bool* destroyed;
  ~Marker() { *destroyed = true; }
};

TEST(SshRunExit, FatalEndsTheRunWith255AndRunsDestructors) {
  bool destroyed = false;
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    // A local of the body, so it is destroyed only if fatal unwinds through this frame instead of
    // jumping over it.
    Marker marker{&destroyed};
    ssh::fatal("lost %s", "connection");
  });
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(255, outcome.code);
  EXPECT_EQ("lost connection", outcome.message);
  EXPECT_TRUE(destroyed);
}

TEST(SshRunExit, CleanupExitCarriesItsCode) {
  ssh::RunOutcome outcome = ssh::RunClient([] { ssh::cleanup_exit(3); });
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(3, outcome.code);
  // The counterpart: a body that simply returns counts as finished.
  EXPECT_TRUE(ssh::RunClient([] {}).finished);
}

TEST(SshRunExit, FoundationFatalLeavesTheRunAndTheHandlerIsRestored) {
  ssh::RunOutcome outcome = ssh::RunClient([] { cp::fatal("PRNG is not seeded"); });
  EXPECT_EQ(255, outcome.code);
  EXPECT_EQ("PRNG is not seeded", outcome.message);
  // Outside a run the foundation's own handler is back: it ends the process.
  EXPECT_EXIT(cp::fatal("outside"), ::testing::ExitedWithCode(255), "outside");
}

TEST(SshRunExitDeathTest, FatalOutsideARunEndsTheProcess) {
  EXPECT_EXIT(ssh::fatal("no run"), ::testing::ExitedWithCode(255), "");
}

TEST(SshRunExit, PromptsAreAnsweredWithTheRunPassword) {
  // Without a run password, whatever an earlier test left.
  char* const saved = ssh::gPassPhrase;
  char none[] = "";
  ssh::gPassPhrase = none;
  char* empty = ssh::read_passphrase("Password: ", 0);
  EXPECT_STREQ("", empty);
  ssh::xfree(empty);
  char password[] = "s3cret";
  ssh::gPassPhrase = password;
  char* answer = ssh::read_passphrase("Are you sure (yes/no)? ", 1);
  EXPECT_STREQ("s3cret", answer);
  // The answer must be a copy, since the caller frees it and the stored password here is an array
  // on the stack.
  EXPECT_NE(password, answer);
  ssh::xfree(answer);
  // The global must not keep pointing at the local array once this test returns.
  ssh::gPassPhrase = saved;
  EXPECT_EQ(0, ssh::ask_permission("Allow shared connection to %s? ", "host"));
}

// 65536 times 65536 is 2^32, one more than a 32-bit size can hold, so both products must be
// refused before memory is requested.
TEST(SshAllocators, RefusalsEndTheRun) {
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { ssh::xmalloc(0); }, "xmalloc: zero size"},
      {[] { ssh::xcalloc(0, 8); }, "xcalloc: zero size"},
      {[] { ssh::xcalloc(65536, 65536); }, "xcalloc: nmemb * size > SIZE_T_MAX"},
      {[] { ssh::xrealloc(nullptr, 0, 4); }, "xrealloc: zero size"},
      {[] { ssh::xrealloc(nullptr, 65536, 65536); }, "xrealloc: nmemb * size > SIZE_T_MAX"},
      {[] { ssh::xfree(nullptr); }, "xfree: NULL pointer given as argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, FatalOf(c.call));
}

TEST(SshAllocators, AllocateCopyAndFormat) {
  int* numbers = static_cast<int*>(ssh::xcalloc(4, sizeof(int)));
  EXPECT_EQ(0, numbers[3]);
  // Growing from 4 to 1000 ints must make index 999 writable. The old pointer is replaced at once
  // because the block may have moved.
  numbers = static_cast<int*>(ssh::xrealloc(numbers, 1000, sizeof(int)));
  numbers[999] = 9;
  ssh::xfree(numbers);
  char* text = nullptr;
  // The returned length leaves out the terminating zero: "port-22" has 7 characters.
  EXPECT_EQ(7, ssh::xasprintf(&text, "%s-%d", "port", 22));
  EXPECT_STREQ("port-22", text);
  ssh::xfree(text);
}

}  // namespace
