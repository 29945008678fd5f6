#include "acl/ACLConflictIndex.h"

#include <algorithm>

#include "acl/ACLConflict.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/SourceTargetIndex.h"

namespace {

typedef std::vector<unsigned int> Positions;  // ascending

constexpr unsigned int kNearRules = 48;

class ConflictIndex {
 public:
  explicit ConflictIndex(ACLList& list) : mList(list) {
    unsigned int position = 0;
    for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++position) {
      mRules.push_back(e);
      if (e->CommentOnly() || e->mAccess == ACLExcept) continue;
      if (UsesNetworkObject(e)) {
        mObjectRules.push_back(position);
      } else {
        mByPrefixes.At(RuleBox::Of(*e)).push_back(position);
      }
    }
  }

  int Conflict(unsigned int position, const ACLEntry** found) {
    const ACLEntry* e = mRules[position];
    *found = nullptr;
    if (e->CommentOnly() || e->mAccess == ACLExcept || e->HasSublist()) return kNoConflict;
    if (UsesNetworkObject(e)) return GetEntryConflict(mList, found, e, false, nullptr, nullptr, nullptr);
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
  // A network object's prefixes are its members': such rules are searched
  // and tried rule by rule.
  static bool UsesNetworkObject(const ACLEntry* e) { return e->mSourceIsNetwork || e->mTargetIsNetwork; }

  template <typename Visit>
  void ForContaining(const ACLEntry* e, Visit visit) {
    mByPrefixes.ForContaining(RuleBox::Of(*e), visit);
    visit(mObjectRules);
  }

  template <typename Visit>
  void ForOverlapping(const ACLEntry* e, Visit visit) {
    mByPrefixes.ForOverlapping(RuleBox::Of(*e), visit);
    visit(mObjectRules);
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

  bool Meets(unsigned int p, const ACLEntry* e) {
    const ACLEntry* r = mRules[p];
    return !r->CommentOnly() && r->mAccess != ACLExcept && Intersects(mList, r, &mList, e);
  }

  // The first rule below e that overlaps it, or the list's size when none.
  // The rules just below are tried first: a wide rule meets one of them,
  // while the index would visit every bucket within its source.
  unsigned int FirstOverlappingAfter(const ACLEntry* e, unsigned int position) {
    unsigned int size = static_cast<unsigned int>(mRules.size());
    unsigned int near = std::min(size, position + 1 + kNearRules);
    for (unsigned int p = position + 1; p < near; ++p) {
      if (Meets(p, e)) return p;
    }
    if (near == size) return size;
    unsigned int best = size;
    ForOverlapping(e, [&](const Positions& bucket) {
      // Most buckets within a short prefix lie wholly on one side of the
      // range searched; their ends tell so without a search.
      if (bucket.empty() || bucket.back() < near || bucket.front() >= best) return;
      for (auto p = std::lower_bound(bucket.begin(), bucket.end(), near); p != bucket.end() && *p < best; ++p) {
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
  SourceTargetIndex<Positions> mByPrefixes;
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
