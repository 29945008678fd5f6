// Removing rules by their expiry. Expiry times are unsigned 32-bit and are
// compared with the 64-bit clock, so rules that expire after 2038 are not
// taken for expired ones.
#include <ctime>

#include "acl/ACLList.h"

bool ACLList::RemoveByExpiration(bool withExpiry, bool withoutExpiry, bool expired, std::string* report) {
  const time_t now = time(nullptr);
  // In a list of rules the Except entries below a rule carve that rule
  // alone: they leave with it, or they would carve the rule above. The
  // Except members of a network or service object hold for the whole
  // object and stay.
  const bool exceptsFollowTheirRule = !IsNetworkType() && mListType != ACLListService;
  auto isExcept = [](const ACLEntry* e) { return e && !e->mCommentOnly && e->mAccess == ACLExcept; };
  auto drop = [this, report](ACLEntry* e) {
    std::string line;
    if (report && PrintEntry(line, *e)) {
      if (!report->empty()) *report += "\n";
      *report += line;
    }
    Remove(e, true);
  };
  bool removed = false;
  for (ACLEntry* e = mHead; e;) {
    ACLEntry* next = e->mNext;
    bool expires = e->Expiration() != 0;
    if ((withoutExpiry && !expires) || (withExpiry && expires) ||
        (expired && expires && static_cast<time_t>(e->Expiration()) < now)) {
      const bool rule = exceptsFollowTheirRule && !e->mCommentOnly && e->mAccess != ACLExcept;
      drop(e);
      while (rule && isExcept(next)) {
        ACLEntry* except = next;
        next = next->mNext;
        drop(except);
      }
      removed = true;
    }
    e = next;
  }
  return removed;
}

uint32_t ACLList::GetNextTimeout() const {
  uint32_t next = 0;
  for (const ACLEntry* e = mHead; e; e = e->mNext) {
    if (e->Expiration() != 0 && (next == 0 || e->Expiration() < next)) next = e->Expiration();
  }
  return next;
}
