/*
 * Checks both ways out of cp::fatal: by default it ends the process with status 255, and with a
 * handler installed it passes on the formatted message.
 */
#include "base/cpSshFatal.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

namespace {

TEST(cpSshFatalDeathTest, DefaultEndsTheProcessWithTheMessage) {
  EXPECT_EXIT(cp::fatal("Couldn't obtain random bytes (error %ld)", 42L), testing::ExitedWithCode(255),
              "Couldn't obtain random bytes \\(error 42\\)");
}

std::jmp_buf gRunStart;
std::string gMessage;
void LeaveTheRun(const char* message) {
  gMessage = message;
  std::longjmp(gRunStart, 1);
}

TEST(cpSshFatalTest, InstalledHandlerReturnsToTheRunStart) {
  cp::FatalHandler previous = cp::SetFatalHandler(LeaveTheRun);
  // setjmp gives 0 at first and 1 after the handler's longjmp, which skips the block.
  if (setjmp(gRunStart) == 0) {
    cp::fatal("session %d lost", 7);
    ADD_FAILURE() << "fatal returned";
  }
  EXPECT_EQ("session 7 lost", gMessage);
  // Restores the earlier handler and checks which one was replaced.
  EXPECT_EQ(LeaveTheRun, cp::SetFatalHandler(previous));
  cp::seed_rng();  // the test process's random source is seeded: no fatal
}

}  // namespace
