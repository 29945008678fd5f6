#ifndef VANTREL_ACL_SIMPLIFYSEARCH_H
#define VANTREL_ACL_SIMPLIFYSEARCH_H

// The searches of list simplification over one segment: for a rule, the
// nearest rule below or above it that overlaps, covers or may merge with it.
// IndexedSearch finds them through a tree of the rules' boxes and places;
// WalkedSearch walks the chain rule by rule and is the reference the index
// is held to. Both answer alike for every list.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acl/ACLConflict.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/NetworkSet.h"
#include "acl/RuleBoxTree.h"

namespace simplify {

inline bool Covers(const ACLEntry* a, const ACLEntry* b) { return IsSubsetSimplifyOptimized(a, b, true); }
inline bool Overlaps(const ACLEntry* a, const ACLEntry* b) { return IntersectsSimplifyOptimized(a, b); }

// What the sweeps found out about a rule, kept for its later visits: that
// it is not redundant, that no rule above covers it, and the rule of
// another access it was placed below.
enum Fact { kNotRedundant, kNotShadowed, kFacts };
struct Memo {
  static constexpr uint32_t kNever = UINT32_MAX;
  uint32_t since[kFacts] = {kNever, kNever};  // changes logged when the fact was found
  ACLEntry* partner = nullptr;
};

// How many rules of a segment match alike: the same access, protocol and
// prefixes, and the same ports where the protocol has ports. A rule that a
// rewrite may take the place of matches as a rule the rewrite computes, and
// most such counts are nought. The counts are kept by a hash of what they
// count, in a table of a few slots a rule: rules that share a slot only
// make a count more than it is, which asks for a search that finds nothing.
class AlikeCounts {
 public:
  void Clear(size_t rules) {
    size_t slots = 64;
    while (slots < kSlotsPerRule * rules) slots *= 2;
    mCounts.assign(slots, 0);
  }
  void Add(ACLAccessType access, const MatchBox& box) { ++mCounts[Slot(access, box)]; }
  void Remove(ACLAccessType access, const MatchBox& box) { --mCounts[Slot(access, box)]; }
  // Whether a rule other than the one of access and box may have access
  // and match as like does.
  bool OthersAlike(ACLAccessType access, const MatchBox& box, const MatchBox& like) const {
    size_t slot = Slot(access, like);
    return mCounts[slot] > (slot == Slot(access, box) ? 1u : 0u);
  }

 private:
  static constexpr size_t kSlotsPerRule = 4;

  // Ports count only where the protocol has them (any has none).
  size_t Slot(ACLAccessType access, const MatchBox& box) const {
    bool ports = HasPorts(static_cast<unsigned char>(box.End(MatchBox::kProtocol, 0)));
    uint64_t h = access;
    for (int field = 0; field < MatchBox::kFields; ++field) {
      if (!ports && (field == MatchBox::kSourcePorts || field == MatchBox::kTargetPorts)) continue;
      for (int end = 0; end < 2; ++end) h = (h ^ box.End(field, end)) * 0x9e3779b97f4a7c15ull;
    }
    return static_cast<size_t>(h ^ h >> 31) & (mCounts.size() - 1);
  }

  std::vector<uint32_t> mCounts;
};

// The segment's rules as boxes placed in chain order, so that the searches
// look only at rules that can overlap, cover or merge with the rule searched
// for. Order is kept as labels with gaps; a move takes a label between its
// neighbours.
class OrderIndex {
 public:
  typedef RuleBoxTree<ACLEntry*> Tree;

  void Build(ACLList& segment) {
    mInfo.clear();
    unsigned int count = segment.CountList();
    mAlike.Clear(count);
    mInfo.reserve(count);
    std::vector<Tree::Item> items;
    items.reserve(count);
    uint64_t label = kFirstLabel;
    for (ACLEntry* e = segment.GetList(); e; e = e->Next()) {
      Info& info = mInfo[e];
      info.label = label += kGap;
      // Comment lines meet nothing and are left out of the tree.
      if (e->CommentOnly()) continue;
      info.box = MatchBox::Of(*e);
      info.filed = true;
      items.push_back({info.box, info.label, e});
      mAlike.Add(e->mAccess, info.box);
    }
    mTree.Build(std::move(items));
  }

  struct Info {
    uint64_t label = 0;
    MatchBox box;
    bool filed = false;
    Memo memo;
  };

  uint64_t Label(const ACLEntry* e) const { return mInfo.at(e).label; }
  // A rule of the segment in the tree; null for a comment line and for a
  // rule no longer in the segment (no rule joins a segment after its
  // build, so a removed rule's address names no other).
  Info* Filed(const ACLEntry* e) {
    auto it = mInfo.find(e);
    return it == mInfo.end() || !it->second.filed ? nullptr : &it->second;
  }

  void Drop(ACLEntry* e) {
    auto it = mInfo.find(e);
    if (it == mInfo.end()) return;
    if (it->second.filed) mAlike.Remove(e->mAccess, it->second.box);
    Unfile(e, it->second);
    mInfo.erase(it);
  }

  // After a merge widened e.
  void Rekey(ACLEntry* e) {
    Info& info = mInfo[e];
    if (info.filed) mAlike.Remove(e->mAccess, info.box);
    Unfile(e, info);
    info.box = MatchBox::Of(*e);
    File(e, info);
    mAlike.Add(e->mAccess, info.box);
  }

  // Whether a rule of the segment other than e has e's access and matches
  // as a rule of box would (AlikeCounts).
  bool OthersAlike(const ACLEntry* e, const MatchBox& box) const {
    return mAlike.OthersAlike(e->mAccess, mInfo.at(e).box, box);
  }

  // After e was relinked into the chain.
  void Moved(ACLEntry* e) {
    // Moves to the top and to the end step a whole gap; moves between two
    // rules halve theirs, and only an exhausted gap renumbers the rules
    // around it.
    uint64_t high = e->mNext ? Label(e->mNext) : UINT64_MAX;
    uint64_t low = e->mPrev ? Label(e->mPrev) : (high > 2 * kGap ? high - 2 * kGap : 0);
    if (!e->mNext) high = low + 2 * kGap;
    if (high - low < 2) {
      Spread(e);
      return;
    }
    Relabel(e, low + (high - low) / 2);
  }

  // The nearest rule in the window whose box passes test and that
  // matches; the window closes on it.
  template <typename Test, typename Match>
  ACLEntry* Find(Nearest nearest, PlaceWindow& window, Test test, Match match) const {
    const Tree::Item* found = mTree.Find(nearest, window, test, match);
    return found ? found->value : nullptr;
  }

 private:
  static constexpr uint64_t kGap = uint64_t{1} << 24;
  // The gap a renumbered stretch leaves between two rules.
  static constexpr uint64_t kWideGap = uint64_t{1} << 12;
  // Room above the first rule for 2^37 moves to the top.
  static constexpr uint64_t kFirstLabel = uint64_t{1} << 62;
  // Spreads the labels of the rules around e, e among them, evenly between
  // those of the rules just outside, doubling the stretch until each gap is
  // wide again: a crowded stretch is renumbered, not the whole segment.
  void Spread(ACLEntry* e) {
    ACLEntry* first = e;
    ACLEntry* last = e;
    uint64_t count = 1;
    for (;;) {
      for (uint64_t i = count; i > 0 && (first->mPrev || last->mNext); --i) {
        if (first->mPrev) first = first->mPrev, ++count;
        if (last->mNext) last = last->mNext, ++count;
      }
      uint64_t low = first->mPrev ? Label(first->mPrev) : 0;
      uint64_t high = last->mNext ? Label(last->mNext) : (last == e ? low : Label(last)) + 2 * kGap * count;
      uint64_t step = (high - low) / (count + 1);
      if (step < kWideGap && (first->mPrev || last->mNext)) continue;
      for (ACLEntry* r = first;; r = r->mNext) {
        Relabel(r, low += step);
        if (r == last) return;
      }
    }
  }

  // A move keeps the rule's box.
  void Relabel(ACLEntry* e, uint64_t label) {
    Info& info = mInfo[e];
    Unfile(e, info);
    info.label = label;
    if (!e->CommentOnly()) File(e, info);
  }

  void File(ACLEntry* e, Info& info) {
    info.filed = true;
    mTree.Insert({info.box, info.label, e});
  }
  void Unfile(ACLEntry* e, Info& info) {
    if (info.filed) mTree.Erase({info.box, info.label, e});
    info.filed = false;
  }

  Tree mTree;
  std::unordered_map<const ACLEntry*, Info> mInfo;
  AlikeCounts mAlike;
};

// The rules a search looks at one by one in chain order before it
// turns to the index.
constexpr size_t kNearRules = 16;

// Tries the near rules from r on, stepping by next; the first that matches
// is found. Answers the rule at which the walk gave up, none of the near
// rules having matched while the chain goes on; else null.
template <typename Match>
ACLEntry* NearWalk(ACLEntry* r, ACLEntry* ACLEntry::*next, Match match, ACLEntry*& found) {
  found = nullptr;
  for (size_t step = 0; r; r = r->*next, ++step) {
    if (step == kNearRules) return r;
    if (match(r)) {
      found = r;
      return nullptr;
    }
  }
  return nullptr;
}

// The searches through the index, each after a walk over the near rules
// and resuming where that walk stopped.
class IndexedSearch {
 public:
  void Build(ACLList& segment) { mOrder.Build(segment); }
  void Drop(ACLEntry* e) {
    LogChange(e, false);
    mOrder.Drop(e);
  }
  void Rekey(ACLEntry* e) {
    mOrder.Rekey(e);
    LogChange(e, true);
  }
  void Moved(ACLEntry* e) { mOrder.Moved(e); }
  // After e moved up past rules of another access that it overlaps.
  void Jumped(ACLEntry* e) {
    mOrder.Moved(e);
    LogChange(e, true);
  }

  // Whether e breaks the rule a fact says it keeps, as search answers;
  // false without a search while the fact, found before, still holds: no
  // rule whose box meets e's was widened or jumped since, nor, for a rule
  // not redundant, removed (why moves keep the facts: ACLSimplify.cpp).
  // Past kChangesLooked changes the search is made again.
  template <typename Search>
  bool Breaks(const ACLEntry* e, Fact fact, Search search) {
    OrderIndex::Info* info = mOrder.Filed(e);
    if (info && Holds(*info, fact)) return false;
    if (search()) return true;
    // The searches leave the index as it was: info still names e's.
    if (info) info->memo.since[fact] = static_cast<uint32_t>(mChanges[fact].size());
    return false;
  }
  // The rule e was placed below: while it still pairs with e, e's nearest
  // partner lies no higher.
  void LearnPartner(const ACLEntry* e, ACLEntry* partner) {
    if (OrderIndex::Info* info = mOrder.Filed(e)) info->memo.partner = partner;
  }

  // The first rule below e that matches; match holds only for rules that
  // overlap e.
  template <typename Match>
  ACLEntry* FirstBelow(const ACLEntry* e, Match match) {
    ACLEntry* found = nullptr;
    if (ACLEntry* rest = NearWalk(e->mNext, &ACLEntry::mNext, match, found)) {
      PlaceWindow window{mOrder.Label(rest), UINT64_MAX};
      found = mOrder.Find(Nearest::kFirst, window, Meeting(MatchBox::Of(*e)), match);
    }
    return found;
  }

  // The nearest rule from start upward that matches; match holds only for
  // rules that overlap e or would absorb it: those whose ports only touch
  // e's, and those with the other half of e's source or of its target.
  template <typename Match>
  ACLEntry* NearestAbove(ACLEntry* start, const ACLEntry* e, Match match) {
    ACLEntry* found = nullptr;
    ACLEntry* rest = NearWalk(start, &ACLEntry::mPrev, match, found);
    if (!rest) return found;
    // One search for the boxes of all the rules that may match: those that
    // meet e's box with its ports widened, and those whose box is that of
    // a sibling (a rule that merges with e by its address differs from it
    // in that prefix alone), which only a box holding it may contain.
    MatchBox boxes[3] = {MatchBox::Of(*e)};
    boxes[0].WidenPorts();
    size_t count = 1;
    for (MatchBox::Field side : {MatchBox::kSource, MatchBox::kTarget}) count += Sibling(*e, side, boxes[count]);
    // Most boxes miss all of them in their ports or protocol, which the
    // hull of the boxes tells at once.
    MatchBox hull = boxes[0];
    for (size_t i = 1; i < count; ++i) hull.Widen(boxes[i]);
    auto mayMatch = [&boxes, &hull, count](const MatchBox& b) {
      if (!b.Meets(hull)) return false;
      if (b.Meets(boxes[0])) return true;
      for (size_t i = 1; i < count; ++i) {
        if (b.Holds(boxes[i])) return true;
      }
      return false;
    };
    PlaceWindow window{0, mOrder.Label(rest)};
    uint64_t floorLabel = 0;
    ACLEntry* floor = Floor(e, window.high, match, floorLabel);
    if (floor) window.low = floorLabel + 1;
    found = mOrder.Find(Nearest::kLast, window, mayMatch, match);
    return found ? found : floor;
  }

  // Some rule above e for which lasts(rule, e) holds covers it.
  template <typename Lasts>
  bool IsCoveredAbove(const ACLEntry* e, Lasts lasts) {
    uint64_t label = mOrder.Label(e);
    if (label == 0) return false;
    PlaceWindow window{0, label - 1};
    auto covers = [e, &lasts](const ACLEntry* r) { return lasts(r, e) && Covers(r, e); };
    return mOrder.Find(Nearest::kAny, window, Holding(MatchBox::Of(*e)), covers) != nullptr;
  }

  // Shows visit the near rules above the given one that overlap e, nearest
  // first, while it answers true, and then the nearest such rule beyond
  // them. Only that one: a search closes its window on the rule it finds,
  // so a second search in that window could find nothing (WalkedSearch
  // goes on past it). A visit matters only for a rule of e's access that
  // matches as x does; without one there is no walk.
  template <typename Visit>
  void ForOverlappingAbove(const ACLEntry* e, ACLEntry* below, const ACLEntry& x, Visit visit) {
    if (!mOrder.OthersAlike(e, MatchBox::Of(x))) return;
    ACLEntry* r = below->mPrev;
    for (size_t step = 0; r && step < kNearRules; r = r->mPrev, ++step) {
      if (Overlaps(r, e) && !visit(r)) return;
    }
    if (!r) return;
    PlaceWindow window{0, mOrder.Label(r)};
    auto overlaps = [e](const ACLEntry* i) { return Overlaps(i, e); };
    if (ACLEntry* i = mOrder.Find(Nearest::kLast, window, Meeting(MatchBox::Of(*e)), overlaps)) visit(i);
  }

 private:
  // Changes looked through before a fact is found again by a search.
  static constexpr size_t kChangesLooked = 64;

  bool Holds(const OrderIndex::Info& info, Fact fact) const {
    uint32_t since = info.memo.since[fact];
    const std::vector<MatchBox>& changes = mChanges[fact];
    if (since == Memo::kNever || changes.size() - since > kChangesLooked) return false;
    for (size_t i = since; i < changes.size(); ++i) {
      if (changes[i].Meets(info.box)) return false;
    }
    return true;
  }

  // A removal only takes away rules that may cover another, so the log of
  // covering holds only the rules widened or jumped.
  void LogChange(const ACLEntry* e, bool widenedOrJumped) {
    if (e->CommentOnly()) return;
    mChanges[kNotRedundant].push_back(MatchBox::Of(*e));
    if (widenedOrJumped) mChanges[kNotShadowed].push_back(mChanges[kNotRedundant].back());
  }

  // The partner e was placed below, with its label, when it still lies
  // above the place below and still matches.
  template <typename Match>
  ACLEntry* Floor(const ACLEntry* e, uint64_t below, Match& match, uint64_t& label) {
    const OrderIndex::Info* info = mOrder.Filed(e);
    ACLEntry* partner = info ? info->memo.partner : nullptr;
    const OrderIndex::Info* partnerInfo = partner ? mOrder.Filed(partner) : nullptr;
    if (!partnerInfo || partnerInfo->label >= below || !match(partner)) return nullptr;
    label = partnerInfo->label;
    return partner;
  }

  // The box of the rules with the other half of e's prefix on one side and
  // e's own fields elsewhere; false for the empty prefix.
  static bool Sibling(const ACLEntry& e, MatchBox::Field side, MatchBox& sibling) {
    cpAddr_t address = side == MatchBox::kSource ? e.mSource : e.mTarget;
    unsigned int len = side == MatchBox::kSource ? e.mSourceCIDR : e.mTargetCIDR;
    if (len == 0) return false;
    int bit = static_cast<int>(len);
    SetLastBit(address, bit, !GetLastBit(address, bit));
    sibling = MatchBox::Of(e);
    sibling.SetPrefix(side, address, len);
    return true;
  }

  OrderIndex mOrder;
  // For each fact, the boxes of the rules whose changes may undo it, in turn.
  std::vector<MatchBox> mChanges[kFacts];
};

// The same searches as walks along the chain, rule by rule.
class WalkedSearch {
 public:
  void Build(ACLList&) {}
  void Drop(ACLEntry*) {}
  void Rekey(ACLEntry*) {}
  void Moved(ACLEntry*) {}
  void Jumped(ACLEntry*) {}
  template <typename Search>
  bool Breaks(const ACLEntry*, Fact, Search search) {
    return search();
  }
  void LearnPartner(const ACLEntry*, ACLEntry*) {}

  template <typename Match>
  ACLEntry* FirstBelow(const ACLEntry* e, Match match) {
    return Walk(e->mNext, &ACLEntry::mNext, match);
  }
  template <typename Match>
  ACLEntry* NearestAbove(ACLEntry* start, const ACLEntry*, Match match) {
    return Walk(start, &ACLEntry::mPrev, match);
  }
  template <typename Lasts>
  bool IsCoveredAbove(const ACLEntry* e, Lasts lasts) {
    return Walk(e->mPrev, &ACLEntry::mPrev, [e, &lasts](const ACLEntry* r) { return lasts(r, e) && Covers(r, e); }) !=
           nullptr;
  }
  template <typename Visit>
  void ForOverlappingAbove(const ACLEntry* e, ACLEntry* below, const ACLEntry&, Visit visit) {
    for (ACLEntry* r = below->mPrev; r; r = r->mPrev) {
      if (Overlaps(r, e) && !visit(r)) return;
    }
  }

 private:
  template <typename Match>
  static ACLEntry* Walk(ACLEntry* r, ACLEntry* ACLEntry::*next, Match match) {
    while (r && !match(r)) r = r->*next;
    return r;
  }
};

}  // namespace simplify

#endif
