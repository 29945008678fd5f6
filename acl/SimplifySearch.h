#ifndef VANTREL_ACL_SIMPLIFYSEARCH_H
#define VANTREL_ACL_SIMPLIFYSEARCH_H

// The searches of list simplification over one segment: for a rule, the
// nearest rule below or above it that overlaps, covers or may merge with it.
// IndexedSearch finds them through an index by source and target prefix;
// WalkedSearch walks the chain rule by rule and is the reference the index
// is held to. Both answer alike for every list.
#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acl/ACLConflict.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/NetworkSet.h"
#include "acl/SourceTargetIndex.h"

namespace simplify {

inline bool Covers(const ACLEntry* a, const ACLEntry* b) { return IsSubsetSimplifyOptimized(a, b, true); }
inline bool Overlaps(const ACLEntry* a, const ACLEntry* b) { return IntersectsSimplifyOptimized(a, b); }

// The segment's rules by source and target prefix, each bucket in chain
// order, so that the searches look only at rules whose sources and targets
// both can meet. Order is kept as labels with gaps; a move takes a label
// between its neighbours.
class OrderIndex {
 public:
  typedef std::set<std::pair<uint64_t, ACLEntry*>> Bucket;

  void Build(ACLList& segment) {
    mIndex.clear();
    mBuckets = 0;
    mInfo.clear();
    uint64_t label = kFirstLabel;
    for (ACLEntry* e = segment.GetList(); e; e = e->Next()) {
      mInfo[e].label = label += kGap;
      Add(e);
    }
  }

  uint64_t Label(const ACLEntry* e) const { return mInfo.at(e).label; }

  // About how many buckets a search for e passes in the index.
  size_t Reach(const ACLEntry* e) const {
    return mBuckets >> std::min(mIndex.Halvings(RuleBox::Of(*e)), 63u);
  }

  void Drop(ACLEntry* e) {
    Unbucket(e);
    mInfo.erase(e);
  }

  // After a merge changed e's source or target.
  void Rekey(ACLEntry* e) {
    Unbucket(e);
    Add(e);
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

  // The window may narrow while the search goes on.
  template <typename Visit>
  void ForContaining(const ACLEntry* e, const PlaceWindow& window, Visit visit) {
    mIndex.ForContaining(RuleBox::Of(*e), visit, window);
  }
  template <typename Visit>
  void ForOverlapping(const ACLEntry* e, const PlaceWindow& window, Visit visit) {
    mIndex.ForOverlapping(RuleBox::Of(*e), visit, window);
  }
  // The buckets of the rules that may merge with e without overlapping it:
  // those with the other half of e's source and its target, and those with
  // its source and the other half of its target.
  template <typename Visit>
  void ForSiblings(const ACLEntry* e, Visit visit) {
    RuleBox box = RuleBox::Of(*e);
    RuleBox sourceSibling = box, targetSibling = box;
    if (Flip(sourceSibling.source, box.sourceLen)) VisitIfFiled(sourceSibling, visit);
    if (Flip(targetSibling.target, box.targetLen)) VisitIfFiled(targetSibling, visit);
  }

 private:
  static constexpr uint64_t kGap = uint64_t{1} << 24;
  // The gap a renumbered stretch leaves between two rules.
  static constexpr uint64_t kWideGap = uint64_t{1} << 12;
  // Room above the first rule for 2^37 moves to the top.
  static constexpr uint64_t kFirstLabel = uint64_t{1} << 62;
  struct Info {
    uint64_t label = 0;
    RuleBox box;
    bool indexed = false;
  };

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

  // The other half of a prefix of the given length; false for the empty prefix.
  static bool Flip(cpAddr_t& address, unsigned int len) {
    if (len == 0) return false;
    int bit = static_cast<int>(len);
    SetLastBit(address, bit, !GetLastBit(address, bit));
    return true;
  }
  template <typename Visit>
  void VisitIfFiled(const RuleBox& box, Visit visit) {
    if (Bucket* bucket = mIndex.Find(box)) visit(*bucket);
  }

  // A move keeps the rule in its bucket: only its place there changes.
  void Relabel(ACLEntry* e, uint64_t label) {
    Info& info = mInfo[e];
    if (info.indexed) {
      Bucket& bucket = *mIndex.Find(info.box);
      bucket.erase({info.label, e});
      bucket.insert({label, e});
      mIndex.Place(info.box, label);
    }
    info.label = label;
  }

  // Comment lines meet nothing and are left out of the buckets.
  void Add(ACLEntry* e) {
    Info& info = mInfo[e];
    if (e->CommentOnly()) return;
    info.box = RuleBox::Of(*e);
    info.indexed = true;
    Bucket& bucket = mIndex.At(info.box);
    if (bucket.empty()) ++mBuckets;
    bucket.insert({info.label, e});
    mIndex.Place(info.box, info.label);
  }
  void Unbucket(ACLEntry* e) {
    Info& info = mInfo[e];
    if (info.indexed) {
      Bucket& bucket = *mIndex.Find(info.box);
      bucket.erase({info.label, e});
      if (bucket.empty()) {
        mIndex.Drop(info.box);
        --mBuckets;
      }
    }
    info.indexed = false;
  }

  SourceTargetIndex<Bucket> mIndex;
  size_t mBuckets = 0;
  std::unordered_map<const ACLEntry*, Info> mInfo;
};

// The fewest rules a search looks at one by one in chain order before it
// turns to the index.
constexpr size_t kNearRules = 48;

// Tries the near rules from r on, stepping by next; the first that matches
// is found. Answers the rule at which the walk gave up, none of the near
// rules having matched while the chain goes on; else null.
template <typename Match>
ACLEntry* NearWalk(ACLEntry* r, size_t nearRules, ACLEntry* ACLEntry::*next, Match match, ACLEntry*& found) {
  found = nullptr;
  for (size_t step = 0; r; r = r->*next, ++step) {
    if (step == nearRules) return r;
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
  void Drop(ACLEntry* e) { mOrder.Drop(e); }
  void Rekey(ACLEntry* e) { mOrder.Rekey(e); }
  void Moved(ACLEntry* e) { mOrder.Moved(e); }

  // The first rule below e that matches; match holds only for rules that
  // overlap e.
  template <typename Match>
  ACLEntry* FirstBelow(const ACLEntry* e, Match match) {
    ACLEntry* found = nullptr;
    if (ACLEntry* rest = NearWalk(e->mNext, NearRules(e), &ACLEntry::mNext, match, found)) {
      found = FirstFrom(rest, e, match);
    }
    return found;
  }

  // The nearest rule from start upward that matches; match holds only for
  // rules that overlap e or differ from it in the other half of its source
  // or of its target alone.
  template <typename Match>
  ACLEntry* NearestAbove(ACLEntry* start, const ACLEntry* e, Match match) {
    ACLEntry* found = nullptr;
    if (ACLEntry* rest = NearWalk(start, NearRules(e), &ACLEntry::mPrev, match, found)) {
      found = NearestUpFrom(rest, e, match);
    }
    return found;
  }

  // Some rule above e covers it.
  bool IsCoveredAbove(const ACLEntry* e) {
    uint64_t label = mOrder.Label(e);
    bool covered = false;
    mOrder.ForContaining(e, PlaceWindow{0, label - 1}, [&](const OrderIndex::Bucket& bucket) {
      for (auto it = bucket.begin(); !covered && it != bucket.end() && it->first < label; ++it) {
        covered = Covers(it->second, e);
      }
    });
    return covered;
  }

  // Shows visit the rules above the given one that overlap e, nearest
  // first, while it answers true.
  template <typename Visit>
  void ForOverlappingAbove(const ACLEntry* e, ACLEntry* below, Visit visit) {
    ACLEntry* r = below->mPrev;
    for (size_t step = 0, near = NearRules(e); r && step < near; r = r->mPrev, ++step) {
      if (Overlaps(r, e) && !visit(r)) return;
    }
    if (!r) return;
    for (ACLEntry* i : OverlappingUpFrom(r, e)) {
      if (!visit(i)) return;
    }
  }

 private:
  // A wide rule (a short prefix) meets one of its near neighbours, while the
  // index would pass every bucket within it; a narrow one is found through
  // the few buckets the index has for it. A walk as long as the index's
  // reach costs at most about as much as the index search it spares.
  size_t NearRules(const ACLEntry* e) const { return std::max(kNearRules, mOrder.Reach(e)); }

  // The first rule from rest downward that matches.
  template <typename Match>
  ACLEntry* FirstFrom(const ACLEntry* rest, const ACLEntry* e, Match match) {
    // The window closes down to the nearest rule found so far.
    PlaceWindow window{mOrder.Label(rest), UINT64_MAX};
    ACLEntry* found = nullptr;
    mOrder.ForOverlapping(e, window, [&](const OrderIndex::Bucket& bucket) {
      // Most buckets within a short prefix lie wholly on one side of the
      // range searched; their ends tell so without a search.
      if (bucket.empty() || bucket.rbegin()->first < window.low || bucket.begin()->first > window.high) return;
      for (auto it = bucket.lower_bound({window.low, nullptr}); it != bucket.end() && it->first <= window.high; ++it) {
        if (match(it->second)) {
          window.high = it->first - 1;
          found = it->second;
          break;
        }
      }
    });
    return found;
  }

  // The nearest rule from rest upward that matches.
  template <typename Match>
  ACLEntry* NearestUpFrom(const ACLEntry* rest, const ACLEntry* e, Match match) {
    // The window closes up to the nearest rule found so far.
    PlaceWindow window{0, mOrder.Label(rest)};
    ACLEntry* found = nullptr;
    auto search = [&](const OrderIndex::Bucket& bucket) {
      if (bucket.empty() || bucket.begin()->first > window.high || bucket.rbegin()->first < window.low) return;
      auto it = bucket.upper_bound({window.high, reinterpret_cast<ACLEntry*>(UINTPTR_MAX)});
      while (it != bucket.begin() && (--it)->first >= window.low) {
        if (match(it->second)) {
          window.low = it->first + 1;
          found = it->second;
          break;
        }
      }
    };
    mOrder.ForOverlapping(e, window, search);
    mOrder.ForSiblings(e, search);
    return found;
  }

  // The rules from rest upward that overlap e, nearest first.
  std::vector<ACLEntry*> OverlappingUpFrom(const ACLEntry* rest, const ACLEntry* e) {
    std::vector<std::pair<uint64_t, ACLEntry*>> found;
    uint64_t limit = mOrder.Label(rest);
    mOrder.ForOverlapping(e, PlaceWindow{0, limit}, [&](const OrderIndex::Bucket& bucket) {
      for (auto it = bucket.begin(); it != bucket.end() && it->first <= limit; ++it) {
        if (Overlaps(it->second, e)) found.push_back(*it);
      }
    });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<ACLEntry*> entries;
    for (auto it = found.rbegin(); it != found.rend(); ++it) entries.push_back(it->second);
    return entries;
  }

  OrderIndex mOrder;
};

// The same searches as walks along the chain, rule by rule.
class WalkedSearch {
 public:
  void Build(ACLList&) {}
  void Drop(ACLEntry*) {}
  void Rekey(ACLEntry*) {}
  void Moved(ACLEntry*) {}

  template <typename Match>
  ACLEntry* FirstBelow(const ACLEntry* e, Match match) {
    return Walk(e->mNext, &ACLEntry::mNext, match);
  }
  template <typename Match>
  ACLEntry* NearestAbove(ACLEntry* start, const ACLEntry*, Match match) {
    return Walk(start, &ACLEntry::mPrev, match);
  }
  bool IsCoveredAbove(const ACLEntry* e) {
    return Walk(e->mPrev, &ACLEntry::mPrev, [e](const ACLEntry* r) { return Covers(r, e); }) != nullptr;
  }
  template <typename Visit>
  void ForOverlappingAbove(const ACLEntry* e, ACLEntry* below, Visit visit) {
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
