#include "translate/WorkOnThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// However many threads are asked for, and whether or not there are more
// than items, each item is done exactly once.
TEST(WorkOnThreadsTest, DoesEveryItemOnce) {
  for (size_t count : {0u, 1u, 5u, 100u}) {
    for (unsigned threads : {0u, 1u, 4u, 200u}) {
      std::vector<std::atomic<int>> done(count);
      WorkOnThreads(count, threads, [&](size_t item) { ++done[item]; });
      for (size_t item = 0; item < count; ++item)
        EXPECT_EQ(1, done[item].load()) << "item " << item << " of " << count << " on " << threads;
    }
  }
}

}  // namespace
