#include "auth/LoginThrottle.h"

#include <algorithm>
#include <cmath>

double ThrottleDelay(const LoginThrottle::Settings& settings, unsigned failures) {
  // A key without failures is never slowed, whatever the settings say.
  unsigned first = std::max(settings.freeFailures, 1u);
  if (failures < first || settings.baseSeconds <= 0) return 0;
  // 2^64 times any base passes every cap: no need to compute further.
  unsigned doublings = std::min(failures - first, 64u);
  return std::min(settings.baseSeconds * std::ldexp(1.0, static_cast<int>(doublings)), settings.maxSeconds);
}

double LoginThrottle::Delay(const std::vector<std::string>& keys, double now) {
  Forget(now);
  double delay = 0;
  for (const std::string& key : keys) delay = std::max(delay, ThrottleDelay(mSettings, Failures(key)));
  return delay;
}

void LoginThrottle::Failed(const std::vector<std::string>& keys, double now) {
  for (const std::string& key : keys) {
    if (mEntries.size() >= kMaxKeys && mEntries.find(key) == mEntries.end()) Forget(now);
    Entry& entry = mEntries[key];
    ++entry.failures;
    entry.last = now;
  }
}

void LoginThrottle::Succeeded(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) mEntries.erase(key);
}

unsigned LoginThrottle::Failures(const std::string& key) const {
  auto found = mEntries.find(key);
  return found == mEntries.end() ? 0 : found->second.failures;
}

void LoginThrottle::Forget(double now) {
  for (auto entry = mEntries.begin(); entry != mEntries.end();) {
    if (now - entry->second.last > kForgetSeconds)
      entry = mEntries.erase(entry);
    else
      ++entry;
  }
  if (mEntries.size() < kMaxKeys) return;
  // Still full: the stalest half goes. Guessing from ever new names or
  // addresses then costs the delays of the keys still kept, and the memory
  // of the master stays bounded.
  std::vector<double> lasts;
  lasts.reserve(mEntries.size());
  for (const auto& entry : mEntries) lasts.push_back(entry.second.last);
  std::nth_element(lasts.begin(), lasts.begin() + lasts.size() / 2, lasts.end());
  double median = lasts[lasts.size() / 2];
  for (auto entry = mEntries.begin(); entry != mEntries.end();) {
    if (entry->second.last <= median)
      entry = mEntries.erase(entry);
    else
      ++entry;
  }
}
