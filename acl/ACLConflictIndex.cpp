#include "acl/ACLConflictIndex.h"

#include <algorithm>
#include <map>
#include <set>

#include "acl/ACLConflict.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/NetworkSet.h"

namespace {

// A source prefix as a sortable key: address words, then length. The
// prefixes within one prefix form one run of keys.
struct PrefixKey {
  uint64_t high;
  uint64_t low;
  unsigned int len;
  bool operator<(const PrefixKey& o) const {
    if (high != o.high) return high < o.high;
    if (low != o.low) return low < o.low;
    return len < o.len;
  }
};

PrefixKey KeyOf(cpAddr_t address, unsigned int len) {
  ACLEntry::MaskAddress(&address, static_cast<int>(len));
  return {AddressWord(address, 0), AddressWord(address, 1), len};
}

// The last key of the run of prefixes within this one.
PrefixKey LastWithin(const PrefixKey& key) {
  PrefixKey last = key;
  unsigned int hostBits = CP_MAX_CIDR - key.len;
  if (hostBits >= 64) {
    last.low = ~uint64_t{0};
    last.high |= hostBits >= 128 ? ~uint64_t{0} : (~uint64_t{0} >> (128 - hostBits));
  } else if (hostBits > 0) {
    last.low |= ~uint64_t{0} >> (64 - hostBits);
  }
  last.len = CP_MAX_CIDR;
  return last;
}

typedef std::vector<unsigned int> Positions;  // ascending

class ConflictIndex {
 public:
  explicit ConflictIndex(ACLList& list) : mList(list) {
    unsigned int position = 0;
    for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++position) {
      mRules.push_back(e);
      if (e->CommentOnly() || e->mAccess == ACLExcept) continue;
      if (e->mSourceIsNetwork) {
        mObjectRules.push_back(position);
      } else {
        mBySource[KeyOf(e->mSource, e->mSourceCIDR)].push_back(position);
        mLengths.insert(e->mSourceCIDR);
      }
    }
  }

  int Conflict(unsigned int position, const ACLEntry** found) {
    const ACLEntry* e = mRules[position];
    *found = nullptr;
    if (e->CommentOnly() || e->mAccess == ACLExcept || e->HasSublist()) return kNoConflict;
    if (e->mSourceIsNetwork) return GetEntryConflict(mList, found, e, false, nullptr, nullptr, nullptr);
    unsigned int cover = FirstCovering(e, position);
    if (cover < position) {
      *found = mRules[cover];
      return mRules[cover]->mAccess == e->mAccess ? kUnnecessary : kConflict;
    }
    unsigned int next = FirstOverlappingAfter(e, position);
    if (next >= mRules.size()) return kNoConflict;
    const ACLEntry* r = mRules[next];
    if (r->mAccess != e->mAccess || !IsSubset(mList, r, &mList, e, true)) return kNoConflict;
    *found = r;
    return kUnnecessary;
  }

 private:
  // Visits the buckets of the prefixes that hold e's source prefix.
  template <typename Visit>
  void ForContaining(const ACLEntry* e, Visit visit) {
    for (unsigned int len : mLengths) {
      if (len > e->mSourceCIDR) break;
      auto bucket = mBySource.find(KeyOf(e->mSource, len));
      if (bucket != mBySource.end()) visit(bucket->second);
    }
    visit(mObjectRules);
  }

  // Visits the buckets of every prefix that overlaps e's source prefix.
  template <typename Visit>
  void ForOverlapping(const ACLEntry* e, Visit visit) {
    ForContaining(e, visit);
    PrefixKey key = KeyOf(e->mSource, e->mSourceCIDR);
    auto end = mBySource.upper_bound(LastWithin(key));
    for (auto bucket = mBySource.lower_bound(key); bucket != end; ++bucket) visit(bucket->second);
  }

  // The first rule above e that covers it, or position when none.
  unsigned int FirstCovering(const ACLEntry* e, unsigned int position) {
    unsigned int best = position;
    ForContaining(e, [&](const Positions& bucket) {
      for (unsigned int p : bucket) {
        if (p >= best) break;
        if (IsSubset(mList, mRules[p], &mList, e, true)) {
          best = p;
          break;
        }
      }
    });
    return best;
  }

  // The first rule below e that overlaps it, or the list's size when none.
  unsigned int FirstOverlappingAfter(const ACLEntry* e, unsigned int position) {
    unsigned int best = static_cast<unsigned int>(mRules.size());
    ForOverlapping(e, [&](const Positions& bucket) {
      for (auto p = std::upper_bound(bucket.begin(), bucket.end(), position); p != bucket.end() && *p < best; ++p) {
        if (Intersects(mList, mRules[*p], &mList, e)) {
          best = *p;
          break;
        }
      }
    });
    return best;
  }

  ACLList& mList;
  std::vector<const ACLEntry*> mRules;
  std::map<PrefixKey, Positions> mBySource;
  std::set<unsigned int> mLengths;
  Positions mObjectRules;
};

bool HasSublistReference(const ACLList& list) {
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    if (!e->CommentOnly() && e->HasSublist()) return true;
  }
  return false;
}

}  // namespace

void GetListConflicts(ACLList& list, std::vector<int>& codes, std::vector<std::string>& messages) {
  list.NumberList();
  codes.clear();
  messages.clear();
  if (HasSublistReference(list)) {
    // A descent into a sub-list depends on the lists searched before it;
    // only the walk in list order gives the same answers.
    for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
      std::string message;
      codes.push_back(GetEntryConflictMessage(list, message, e, false, nullptr, nullptr, nullptr));
      messages.push_back(message);
    }
    return;
  }
  ConflictIndex index(list);
  unsigned int count = list.CountList();
  for (unsigned int position = 0; position < count; ++position) {
    const ACLEntry* found = nullptr;
    int code = index.Conflict(position, &found);
    codes.push_back(code);
    messages.push_back(found ? ConflictMessage(code, found->mEntryNumber + 1) : "");
  }
}
