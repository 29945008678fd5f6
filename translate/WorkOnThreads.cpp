/*
 * Spreads independent items over short-lived threads that draw indexes from one shared atomic
 * counter.
 */
#include "translate/WorkOnThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "base/cpPlatform.h"

unsigned ThreadsWorth(uint64_t amount, uint64_t perThread, unsigned most) {
  // Rounds down, so 2500 units at 1000 each repay 2 threads; perThread must not be 0.
  const uint64_t worth = amount / perThread;
  return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>({worth, most, cpUsableProcessors()})));
}

void WorkOnThreads(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto workSome = [&] {
    for (size_t item = next++; item < count; item = next++) work(item);
  };
  // The caller is one of the threads: 4 threads for 3 items start 2 helpers, and the max keeps 0
  // from wrapping.
  const size_t helpersWanted = std::max<size_t>(std::min<size_t>(threads, count), 1) - 1;
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(helpersWanted);
    for (size_t t = 0; t < helpersWanted; ++t) helpers.emplace_back(workSome);
  } catch (const std::exception&) {
    // The threads that started, and this one, take the rest.
  }
  workSome();
  // The helpers use this frame's counter by reference, so they must end before it does.
  for (std::thread& helper : helpers) helper.join();
}
