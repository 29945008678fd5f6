#include "acl/ACLSimplify.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acl/ACLConflict.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/NetworkSet.h"
#include "acl/SourceTargetIndex.h"

namespace {

// The access of the temporary default entry: no stored rule has it, so it
// differs from every rule's.
const ACLAccessType kDefaultAction = static_cast<ACLAccessType>(4);
constexpr unsigned int kPlaced = static_cast<unsigned int>(-1);

bool IsExcept(const ACLEntry* e) { return e && !e->CommentOnly() && e->mAccess == ACLExcept; }

// A rule with Except entries must stay with them, or they would carve
// another rule; both keep their places.
bool IsBarrier(const ACLEntry* e) {
  return e->UsesDependent() || IsMarkerComment(e) || IsExcept(e) || IsExcept(e->Next());
}

bool Covers(const ACLEntry* a, const ACLEntry* b) { return IsSubsetSimplifyOptimized(a, b, true); }
bool Overlaps(const ACLEntry* a, const ACLEntry* b) { return IntersectsSimplifyOptimized(a, b); }

// The rules a search looks at one by one in chain order before it turns to
// the index. A wide rule (a short prefix) meets one of its near neighbours,
// while the index would visit every bucket within it; a narrow one is found
// through the few buckets the index has for it.
constexpr int kNearRules = 48;

// The first rule from r on, stepping by next, that matches. False when the
// near rules did not decide: none matched and the chain goes on.
template <typename Match>
bool NearWalk(ACLEntry* r, ACLEntry* ACLEntry::*next, Match match, ACLEntry*& found) {
  found = nullptr;
  for (int step = 0; r; r = r->*next, ++step) {
    if (step == kNearRules) return false;
    if (match(r)) {
      found = r;
      return true;
    }
  }
  return true;
}

// The segment's rules by source and target prefix, each bucket in chain
// order, so that the walks of the sweeps look only at rules whose sources
// and targets both can meet. Order is kept as labels with gaps; a move takes
// a label between its neighbours.
class OrderIndex {
 public:
  typedef std::set<std::pair<uint64_t, ACLEntry*>> Bucket;

  void Build(ACLList& segment) {
    mIndex.clear();
    mInfo.clear();
    uint64_t label = kFirstLabel;
    for (ACLEntry* e = segment.GetList(); e; e = e->Next()) {
      mInfo[e].label = label += kGap;
      Add(e);
    }
  }

  uint64_t Label(const ACLEntry* e) const { return mInfo.at(e).label; }

  void Drop(ACLEntry* e) {
    Unbucket(e);
    mInfo.erase(e);
  }

  // After a merge changed e's source.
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

  template <typename Visit>
  void ForContaining(const ACLEntry* e, Visit visit) {
    mIndex.ForContaining(RuleBox::Of(*e), visit);
  }
  template <typename Visit>
  void ForOverlapping(const ACLEntry* e, Visit visit) {
    mIndex.ForOverlapping(RuleBox::Of(*e), visit);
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
    }
    info.label = label;
  }

  // Comment lines meet nothing and are left out of the buckets.
  void Add(ACLEntry* e) {
    Info& info = mInfo[e];
    if (e->CommentOnly()) return;
    info.box = RuleBox::Of(*e);
    info.indexed = true;
    mIndex.At(info.box).insert({info.label, e});
  }
  void Unbucket(ACLEntry* e) {
    Info& info = mInfo[e];
    if (info.indexed) {
      mIndex.Find(info.box)->erase({info.label, e});
      mIndex.DropIfEmpty(info.box);
    }
    info.indexed = false;
  }

  SourceTargetIndex<Bucket> mIndex;
  std::unordered_map<const ACLEntry*, Info> mInfo;
};

// One segment's simplification: the sweeps and their shared state.
class SegmentSimplifier {
 public:
  SegmentSimplifier(ACLList& segment, SimplifyProgress progress, void* context, unsigned int& removed)
      : mSegment(segment), mProgress(progress), mContext(context), mRemoved(removed) {}

  bool Run() {
    const ACLEntry* last = mSegment.GetListTail();
    if (!last || !last->IsBlanketRule()) {
      mDefault = new ACLEntry();
      mDefault->mAccess = kDefaultAction;
      mDefault->SetNotes("Default Action");
      mSegment.Push(mDefault);
    }
    mOrder.Build(mSegment);
    RedundancySweep();
    bool finished = true;
    for (unsigned int before = ~mRemoved; finished && mRemoved != before;) {
      before = mRemoved;
      MergingPass();
      finished = !mProgress || mProgress(mContext, mRemoved);
    }
    // Also after a stop: an entry of this access must never reach a saved list.
    if (mDefault) Delete(mDefault);
    return finished;
  }

 private:
  // Asks the progress function; a stop ends the current sweep or pass.
  void Report() {
    if (mProgress && !mProgress(mContext, mRemoved)) mStopped = true;
  }

  void Delete(ACLEntry* e) {
    if (e == mNextVisit) mNextVisit = e->mPrev;
    if (e == mDefault) {
      mDefault = nullptr;
    } else {
      ++mRemoved;
      Report();
    }
    mOrder.Drop(e);
    mSegment.Remove(e, true);
  }

  // A same-access rule below covers e before any rule of another access
  // overlaps it: removing e changes nothing.
  bool IsRedundant(ACLEntry* e) {
    if (e->CommentOnly()) return false;
    auto decides = [e](const ACLEntry* r) { return r->mAccess == e->mAccess ? Covers(r, e) : Overlaps(r, e); };
    ACLEntry* decider = nullptr;
    if (!NearWalk(e->mNext, &ACLEntry::mNext, decides, decider)) decider = FirstDeciderBelow(e, decides);
    return decider && decider->mAccess == e->mAccess;
  }

  template <typename Match>
  ACLEntry* FirstDeciderBelow(const ACLEntry* e, Match decides) {
    uint64_t label = mOrder.Label(e);
    uint64_t best = UINT64_MAX;
    ACLEntry* decider = nullptr;
    mOrder.ForOverlapping(e, [&](const OrderIndex::Bucket& bucket) {
      // Most buckets within a short prefix lie wholly on one side of the
      // range searched; their ends tell so without a search.
      if (bucket.empty() || bucket.rbegin()->first <= label || bucket.begin()->first >= best) return;
      for (auto it = bucket.upper_bound({label, nullptr}); it != bucket.end() && it->first < best; ++it) {
        if (it->second != e && decides(it->second)) {
          best = it->first;
          decider = it->second;
          break;
        }
      }
    });
    return decider;
  }

  // Some rule above covers e: e never decides a packet.
  bool IsShadowed(const ACLEntry* e) {
    if (e->CommentOnly()) return false;
    uint64_t label = mOrder.Label(e);
    bool shadowed = false;
    mOrder.ForContaining(e, [&](const OrderIndex::Bucket& bucket) {
      for (auto it = bucket.begin(); !shadowed && it != bucket.end() && it->first < label; ++it) {
        shadowed = Covers(it->second, e);
      }
    });
    return shadowed;
  }

  void RedundancySweep() {
    mStopped = false;
    for (ACLEntry* e = mSegment.GetListTail(); e && !mStopped;) {
      ACLEntry* above = e->mPrev;
      if (e != mDefault && IsRedundant(e)) {
        Delete(e);
      } else {
        Report();
      }
      e = above;
    }
  }

  void MergingPass() {
    mStopped = false;
    mSegment.NumberList();
    for (ACLEntry* e = mSegment.GetListTail(); e && !mStopped; e = mNextVisit) {
      mNextVisit = e->mPrev;
      if (e->mEntryNumber != kPlaced) Visit(e);
    }
  }

  // Rules that may merge with e: one access and protocol, not yet placed.
  static bool Mergeable(const ACLEntry* r, const ACLEntry* e) {
    return r->mAccess == e->mAccess && r->mProtocol == e->mProtocol && r->mEntryNumber != kPlaced;
  }
  static bool WouldAbsorb(const ACLEntry* r, const ACLEntry* e) {
    if (!Mergeable(r, e)) return false;
    ACLEntry trial(*r);
    return trial.CombineWith(e);
  }

  // The first entry from start upward that absorbs e or overlaps it. A
  // placed entry absorbs nothing, but one that overlaps e still stops the
  // search: after a replacement it may stand above a rule it overlaps, and
  // passing it would let that rule jump back over it.
  // A rule that merges with e overlaps it or differs from it in the other
  // half of its source or of its target alone, so the walk of the near rules
  // finds the partners the index holds, and no other.
  ACLEntry* FindPartner(ACLEntry* start, ACLEntry* e) {
    if (!start || e->CommentOnly()) return nullptr;
    auto pairs = [e](const ACLEntry* r) { return r != e && (Overlaps(r, e) || WouldAbsorb(r, e)); };
    ACLEntry* partner = nullptr;
    if (!NearWalk(start, &ACLEntry::mPrev, pairs, partner)) partner = NearestPartnerAbove(start, e, pairs);
    if (partner && Mergeable(partner, e) && partner->CombineWith(e)) mOrder.Rekey(partner);
    return partner;
  }

  template <typename Match>
  ACLEntry* NearestPartnerAbove(ACLEntry* start, const ACLEntry* e, Match pairs) {
    uint64_t limit = mOrder.Label(start);
    uint64_t best = 0;
    ACLEntry* partner = nullptr;
    auto search = [&](const OrderIndex::Bucket& bucket) {
      if (bucket.empty() || bucket.begin()->first > limit || (partner && bucket.rbegin()->first <= best)) return;
      for (auto it = bucket.upper_bound({limit, reinterpret_cast<ACLEntry*>(UINTPTR_MAX)});
           it != bucket.begin();) {
        --it;
        if (partner && it->first <= best) break;
        if (pairs(it->second)) {
          best = it->first;
          partner = it->second;
          break;
        }
      }
    };
    mOrder.ForOverlapping(e, search);
    mOrder.ForSiblings(e, search);
    return partner;
  }

  // Shows visit the entries above the partner that overlap e, nearest
  // first, while it answers true.
  template <typename Visit>
  void ForOverlappingAbove(ACLEntry* e, ACLEntry* partner, Visit visit) {
    ACLEntry* r = partner->mPrev;
    for (int step = 0; r && step < kNearRules; r = r->mPrev, ++step) {
      if (Overlaps(r, e) && !visit(r)) return;
    }
    if (!r) return;
    for (ACLEntry* i : OverlappingAbove(e, r->mNext)) {
      if (!visit(i)) return;
    }
  }

  // The entries above the given one that overlap e, nearest first.
  std::vector<ACLEntry*> OverlappingAbove(ACLEntry* e, ACLEntry* below) {
    std::vector<std::pair<uint64_t, ACLEntry*>> found;
    uint64_t limit = mOrder.Label(below);
    mOrder.ForOverlapping(e, [&](const OrderIndex::Bucket& bucket) {
      for (auto it = bucket.begin(); it != bucket.end() && it->first < limit; ++it) {
        if (Overlaps(it->second, e)) found.push_back(*it);
      }
    });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<ACLEntry*> entries;
    for (auto it = found.rbegin(); it != found.rend(); ++it) entries.push_back(it->second);
    return entries;
  }

  // Walks up from above P, the rule of another access that e meets first,
  // for a rule i that e may replace: one of e's access that e covers, which
  // meets e exactly where P does. Answers true when e took i's place.
  bool ReplaceAbove(ACLEntry* e, ACLEntry* partner) {
    std::unique_ptr<ACLEntry> x(e->CreateIntersection(partner));
    if (!x) return false;
    ACLEntry* replaced = nullptr;
    ForOverlappingAbove(e, partner, [&](ACLEntry* i) {
      std::unique_ptr<ACLEntry> y(e->CreateIntersection(i));
      bool same = y && y->EqualRules(*x);
      if (same && i->mAccess == e->mAccess && Covers(e, i)) replaced = i;
      return !replaced && (same || i->mAccess == e->mAccess);
    });
    if (!replaced) return false;
    mSegment.Remove(e, false);
    mSegment.InsertAbove(e, replaced);
    mOrder.Moved(e);
    Delete(replaced);
    return true;
  }

  void Visit(ACLEntry* e) {
    if (IsRedundant(e)) {
      Delete(e);
      return;
    }
    ACLEntry* partner = nullptr;
    for (ACLEntry* start = e->mPrev; (partner = FindPartner(start, e));) {
      if (partner->mAccess != e->mAccess) {
        if (!ReplaceAbove(e, partner)) break;
        start = e->mPrev;
      } else if (Covers(e, partner)) {
        start = partner->mPrev;
        Delete(partner);
      } else if (Covers(partner, e)) {
        Delete(e);
        return;
      } else {
        start = partner->mPrev;
      }
    }
    Place(e, partner);
    e->mEntryNumber = kPlaced;
    if (IsShadowed(e)) {
      Delete(e);
    } else {
      Report();
    }
  }

  // Directly below the partner, or at the top when there is none.
  void Place(ACLEntry* e, ACLEntry* partner) {
    ACLEntry* before = partner ? partner->Next() : mSegment.GetList();
    if (before == e) return;
    mSegment.Remove(e, false);
    mSegment.InsertAbove(e, before);
    mOrder.Moved(e);
  }

  ACLList& mSegment;
  SimplifyProgress mProgress;
  void* mContext;
  unsigned int& mRemoved;
  OrderIndex mOrder;
  ACLEntry* mDefault = nullptr;
  ACLEntry* mNextVisit = nullptr;
  bool mStopped = false;
};

}  // namespace

bool IsMarkerComment(const ACLEntry* e) { return e->CommentOnly() && strncmp(e->Notes(), "%%%%", 4) == 0; }

void MoveList(ACLList& to, ACLList& from) {
  while (ACLEntry* e = from.GetList()) to.Push(from.Remove(e, false));
}

bool SimplifyWork(ACLList& segment, SimplifyProgress progress, void* context, unsigned int& removed) {
  return SegmentSimplifier(segment, progress, context, removed).Run();
}

bool Simplify(ACLList& list, SimplifyProgress progress, void* context) {
  unsigned int removed = 0;
  ACLList segment;
  ACLList done;
  bool finished = true;
  while (ACLEntry* e = list.GetList()) {
    bool barrier = IsBarrier(e);
    list.Remove(e, false);
    if (!barrier) {
      segment.Push(e);
      continue;
    }
    finished = SimplifyWork(segment, progress, context, removed);
    MoveList(done, segment);
    done.Push(e);
    if (!finished) break;
  }
  if (finished) {
    finished = SimplifyWork(segment, progress, context, removed);
    MoveList(done, segment);
  }
  MoveList(list, done);
  return finished;
}
