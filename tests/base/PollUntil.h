#ifndef VANTREL_TESTS_BASE_POLLUNTIL_H
#define VANTREL_TESTS_BASE_POLLUNTIL_H

#include <chrono>
#include <thread>

// Polls every 20 ms until the condition holds, for at most the given time;
// true when it held.
template <typename Condition>
bool PollUntil(Condition condition, int millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

#endif
