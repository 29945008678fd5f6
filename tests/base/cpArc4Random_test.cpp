/*
 * Checks the random generator by broad properties, since its values cannot be foretold.
 */
#include "base/cpArc4Random.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(cpArc4RandomTest, NumbersVaryAndCoverTheWholeRange) {
  std::set<uint32_t> seen;
  uint32_t highBits = 0, lowBits = 0;
  for (int i = 0; i < 1000; ++i) {
    uint32_t value = cp::arc4random();
    seen.insert(value);
    // OR collects every bit that was ever set, so a bit stuck at 0 would stay visible in the
    // result.
    highBits |= value & 0xFF000000;
    lowBits |= value & 0xFF;
  }
  EXPECT_GT(seen.size(), 990u);
  EXPECT_EQ(0xFF000000u, highBits);
  EXPECT_EQ(0xFFu, lowBits);
}

TEST(cpArc4RandomTest, StirringStartsAFreshStream) {
  cp::arc4random_stir();
  uint32_t value = 0;
  EXPECT_TRUE(cp::arc4random_checked(value));
  EXPECT_NE(value, cp::arc4random());
}

// Long enough to pass the 16 MiB that make the stream restir itself.
TEST(cpArc4RandomTest, KeepsGoingAcrossARestir) {
  uint32_t mixed = 0;
  // Each number takes 4 bytes, so 4194304 of them make 16 MiB and the further 1000 lie beyond it.
  for (int i = 0; i < (16777216 / 4) + 1000; ++i) mixed ^= cp::arc4random();
  EXPECT_NE(0u, mixed);
}

}  // namespace
