#include "db/StatementCache.h"

StatementCache::Use StatementCache::Find(const std::string& sql) {
  auto found = mNames.find(sql);
  if (found != mNames.end() && !found->second.empty()) return {found->second, false};
  if (found == mNames.end()) {
    if (mNames.size() - mPrepared >= kMaxSeen) {
      for (auto it = mNames.begin(); it != mNames.end();) it = it->second.empty() ? mNames.erase(it) : ++it;
    }
    mNames.emplace(sql, std::string());
    return {};
  }
  if (mPrepared >= kMaxPrepared) return {};
  // Names are never reused within a session: a forgotten statement may
  // still exist on the server under its old name.
  found->second = "vantrel_s" + std::to_string(++mNext);
  mPrepared++;
  return {found->second, true};
}

void StatementCache::Forget(const std::string& sql) {
  auto found = mNames.find(sql);
  if (found == mNames.end()) return;
  if (!found->second.empty()) mPrepared--;
  mNames.erase(found);
}

void StatementCache::Clear() {
  mNames.clear();
  mPrepared = 0;
}
