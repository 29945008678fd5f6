/*
 * Keeps the conflict warnings of one list at a time and fills them in row by row. Use compares the
 * list with copies of its entries and decides whether the kept warnings stand; Of then searches a
 * row's warning on the first request and repeats it afterwards. Use has to run before the rows are
 * drawn, because Of checks just the list's address and the position, not whether the entries still
 * read the same.
 */
#include "pages/lists/ListWarnings.h"

#include "acl/ACLConflict.h"
#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"

namespace {

// Whether the entry's warning, or that of another entry tested against it,
// reads anything besides the list's own entries.
bool ReadsElsewhere(const ACLEntry& e) {
  if (e.HasSublist()) return true;
  for (const RuleSide& s : kRuleSides) {
    if (e.*s.isNetwork || e.*s.isService) return true;
  }
  return false;
}

bool SameSide(const ACLEntry& a, const ACLEntry& b, const RuleSide& s) {
  return EqualAddr(a.*s.address, b.*s.address) && a.*s.cidr == b.*s.cidr && a.*s.port1 == b.*s.port1 &&
         a.*s.port2 == b.*s.port2 && a.*s.isNetwork == b.*s.isNetwork && a.*s.networkID == b.*s.networkID &&
         a.*s.isService == b.*s.isService && a.*s.serviceID == b.*s.serviceID;
}

// Equal in every field the conflict tests and their messages read.
bool SameForWarnings(const ACLEntry& a, const ACLEntry& b) {
  for (const RuleSide& s : kRuleSides) {
    if (!SameSide(a, b, s)) return false;
  }
  return a.mAccess == b.mAccess && a.mProtocol == b.mProtocol && a.mICMPType == b.mICMPType &&
         a.mICMPCode == b.mICMPCode && a.mTCPEstablished == b.mTCPEstablished &&
         a.CommentOnly() == b.CommentOnly() && a.HasSublist() == b.HasSublist() && a.mSublistID == b.mSublistID &&
         a.mEntryNumber == b.mEntryNumber;
}

}  // namespace

void ListWarnings::Use(ACLList& list) {
  // Renewed even when the warnings stay, so a list loaded again at another address with equal
  // entries still gets them.
  mList = &list;
  bool same = !mEntries.empty();
  size_t count = 0;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++count) {
    if (ReadsElsewhere(*e)) {
      mEntries.clear();
      mWarnings.clear();
      return;
    }
    // A longer list fails here and a shorter one at the count after the loop. The walk goes on
    // after a mismatch, since a later entry may still read elsewhere and count sizes the new
    // vectors.
    same = same && count < mEntries.size() && SameForWarnings(*e, mEntries[count]);
  }
  if (same && count == mEntries.size()) return;
  mEntries.clear();
  mEntries.reserve(count);
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) mEntries.emplace_back(e);
  mWarnings.assign(count, Warning());
}

int ListWarnings::Of(ACLList& list, const ACLEntry* entry, size_t position, std::string& message) {
  // After Use has met a list that reads elsewhere, mWarnings is empty, so every position is
  // searched here and nothing is kept.
  if (&list != mList || position >= mWarnings.size()) {
    return GetEntryConflictMessage(list, message, entry, false, nullptr, nullptr, nullptr);
  }
  Warning& kept = mWarnings[position];
  if (!kept.found) {
    kept.code = GetEntryConflictMessage(list, kept.message, entry, false, nullptr, nullptr, nullptr);
    kept.found = true;
  }
  message = kept.message;
  return kept.code;
}

ListWarnings& KeptListWarnings() {
  static ListWarnings warnings;
  return warnings;
}
