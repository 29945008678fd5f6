#include "acl/ACLConflictIndex.h"

#include "acl/ACLConflict.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/RuleBoxTree.h"

namespace {

typedef std::vector<unsigned int> Positions;  // ascending
typedef RuleBoxTree<unsigned int> Tree;

// A rule's box as the conflict tests see it: a side with a service object
// may match any port there.
MatchBox BoxOf(const ACLEntry& e) {
  MatchBox box = MatchBox::Of(e);
  if (e.mSourceIsService) box.Set(MatchBox::kSourcePorts, 0, 65535);
  if (e.mTargetIsService) box.Set(MatchBox::kTargetPorts, 0, 65535);
  return box;
}

class ConflictIndex {
 public:
  ConflictIndex(ACLList& list, unsigned int count) : mList(list) {
    mRules.reserve(count);
    std::vector<Tree::Item> items;
    items.reserve(count);
    unsigned int position = 0;
    for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++position) {
      mRules.push_back(e);
      if (!e->IsRuleEntry()) continue;
      if (UsesNetworkObject(e)) {
        mObjectRules.push_back(position);
      } else {
        items.push_back({BoxOf(*e), position, position});
      }
    }
    mTree.Build(std::move(items));
  }

  // Every position once, those in the tree in the tree's order: rules
  // with boxes near each other search the same nodes, so that one
  // search's reads are still cached for the next.
  std::vector<unsigned int> SearchOrder() const {
    std::vector<unsigned int> order;
    order.reserve(mRules.size());
    mTree.ForEach([&order](const Tree::Item& item) { order.push_back(item.value); });
    for (unsigned int p = 0; p < mRules.size(); ++p) {
      if (!mRules[p]->IsRuleEntry() || UsesNetworkObject(mRules[p])) order.push_back(p);
    }
    return order;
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

  // The first rule in the window that passes the box test and matches,
  // or the window's end plus one when none does.
  template <typename Test, typename Match>
  unsigned int First(PlaceWindow window, Test test, Match match) {
    uint64_t low = window.low, end = window.high + 1;
    const Tree::Item* item = mTree.Find(Nearest::kFirst, window, test, [&](unsigned int p) { return match(p); });
    unsigned int best = item ? item->value : static_cast<unsigned int>(end);
    for (unsigned int p : mObjectRules) {
      if (p >= best) break;
      if (p >= low && match(p)) return p;
    }
    return best;
  }

  // The first rule above e that covers it, or position when none. A side
  // with a service object is held by a rule whatever its ports.
  unsigned int FirstCovering(const ACLEntry* e, unsigned int position) {
    if (position == 0) return position;
    MatchBox box = MatchBox::Of(*e);
    if (e->mSourceIsService) box.Set(MatchBox::kSourcePorts, 65535, 0);
    if (e->mTargetIsService) box.Set(MatchBox::kTargetPorts, 65535, 0);
    return First(
        PlaceWindow{0, position - 1u}, Holding(box),
        [&](unsigned int p) { return IsSubset(mList, mRules[p], &mList, e, true); });
  }

  // The first rule below e that overlaps it, or the list's size when none.
  // The tree finds it without a walk over the rules just below: such a
  // walk reads rules from all over the list when the rules are searched
  // in the tree's order.
  unsigned int FirstOverlappingAfter(const ACLEntry* e, unsigned int position) {
    unsigned int size = static_cast<unsigned int>(mRules.size());
    if (position + 1 >= size) return size;
    return First(
        PlaceWindow{position + 1u, size - 1u}, Meeting(BoxOf(*e)),
        [&](unsigned int p) { return Intersects(mList, mRules[p], &mList, e); });
  }

  ACLList& mList;
  std::vector<const ACLEntry*> mRules;
  Tree mTree;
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
  unsigned int count = list.CountList();
  ConflictIndex index(list, count);
  codes.assign(count, kNoConflict);
  messages.assign(count, std::string());
  for (unsigned int position : index.SearchOrder()) {
    const ACLEntry* found = nullptr;
    codes[position] = index.Conflict(position, &found);
    if (found) messages[position] = ConflictMessage(codes[position], found->mEntryNumber + 1);
  }
}
