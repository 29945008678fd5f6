#include "base/ChunksInOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace {

// Chunks made out of order (later ones quicker) still come out in order,
// each once, for counts below, at and above the number held ahead.
TEST(ChunksInOrderTest, WritesEveryChunkInItsOrder) {
  for (size_t count : {0, 1, 3, 8, 50}) {
    SCOPED_TRACE(count);
    std::vector<std::string> written;
    auto make = [count](size_t chunk, std::string& text) {
      std::this_thread::sleep_for(std::chrono::microseconds(200 * ((count - chunk) % 5)));
      text = std::to_string(chunk);
      return true;
    };
    ASSERT_TRUE(WriteChunksInOrder(count, make, [&written](const std::string& text) {
      written.push_back(text);
      return true;
    }));
    ASSERT_EQ(count, written.size());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(std::to_string(i), written[i]);
  }
}

// A failed make or write stops the writing: nothing after it is written and
// only a few chunks beyond it are made.
TEST(ChunksInOrderTest, StopsAtTheFirstFailure) {
  // The chunk whose make fails and the write that fails (kNone: none).
  constexpr size_t kNone = 1000;
  const std::pair<size_t, size_t> kFailures[] = {{5, kNone}, {kNone, 5}, {0, kNone}};
  for (const auto& [failedMake, failedWrite] : kFailures) {
    SCOPED_TRACE(std::to_string(failedMake) + "/" + std::to_string(failedWrite));
    std::atomic<size_t> made{0};
    size_t writes = 0;
    auto make = [&made, failedMake = failedMake](size_t chunk, std::string& text) {
      ++made;
      text = "x";
      return chunk != failedMake;
    };
    auto write = [&writes, failedWrite = failedWrite](const std::string&) { return writes++ != failedWrite; };
    EXPECT_FALSE(WriteChunksInOrder(kNone, make, write));
    EXPECT_EQ(std::min(failedMake, failedWrite) + (failedWrite < kNone ? 1 : 0), writes);
    EXPECT_LT(made.load(), 100u);
  }
}

// A chunk whose making runs out of memory fails the writing instead of
// ending the process from its thread.
TEST(ChunksInOrderTest, AMakeThatRunsOutOfMemoryFails) {
  auto make = [](size_t chunk, std::string& text) {
    if (chunk == 2) throw std::bad_alloc();
    text = "x";
    return true;
  };
  EXPECT_FALSE(WriteChunksInOrder(6, make, [](const std::string&) { return true; }));
}

}  // namespace
