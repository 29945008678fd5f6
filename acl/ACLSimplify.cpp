#include "acl/ACLSimplify.h"

#include <cstring>
#include <memory>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/SimplifySearch.h"

namespace {

// The access of the temporary default entry: no stored rule has it, so it
// differs from every rule's.
const ACLAccessType kDefaultAction = static_cast<ACLAccessType>(4);
constexpr unsigned int kPlaced = static_cast<unsigned int>(-1);

bool IsExcept(const ACLEntry* e) { return e && e->IsExceptEntry(); }

// Two rules do alike with the packets they decide: the same access, logged
// and counted alike, and standing for as long. Only such rules may take
// over each other's packets; the sweeps treat any other pair as rules of
// different access.
bool SameAction(const ACLEntry* a, const ACLEntry* b) {
  return a->mAccess == b->mAccess && a->mLog == b->mLog && a->mCount == b->mCount &&
         a->Expiration() == b->Expiration();
}

// a stands in the list for as long as b does: b leaves no later.
bool Outlives(const ACLEntry* a, const ACLEntry* b) {
  return a->Expiration() == 0 || (b->Expiration() != 0 && b->Expiration() <= a->Expiration());
}

// A rule with Except entries must stay with them, or they would carve
// another rule; both keep their places.
bool IsBarrier(const ACLEntry* e) {
  return e->UsesDependent() || IsMarkerComment(e) || IsExcept(e) || IsExcept(e->Next());
}

using simplify::Covers;
using simplify::Overlaps;

// One segment's simplification: the sweeps and their shared state, with
// the searches of an IndexedSearch or a WalkedSearch.
template <typename Search>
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
    mSearch.Build(mSegment);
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
    mSearch.Drop(e);
    mSegment.Remove(e, true);
  }

  // What IsRedundant and IsShadowed find a rule not to be holds for its
  // later visits until a rule whose box meets its own is widened or jumps
  // up past a rule of another access, or, for IsRedundant, is removed (a
  // removal never makes a rule covered); the search keeps the logs.
  // Moves alone keep both answers: a rule moves up only past rules it does
  // not pair with, so it never passes one of another access that it
  // overlaps, nor one of its access that covers it or that it covers. Of
  // the rules that decide e (of its access covering it, of another access
  // overlapping it) none therefore passes e or a decider of the other
  // kind, and no rule covering e comes to stand above it.

  // A same-access rule below covers e before any rule of another access
  // overlaps it: removing e changes nothing.
  bool IsRedundant(ACLEntry* e) {
    if (e->CommentOnly()) return false;
    return mSearch.Breaks(e, simplify::kNotRedundant, [this, e] {
      auto decides = [e](const ACLEntry* r) { return SameAction(r, e) ? Covers(r, e) : Overlaps(r, e); };
      ACLEntry* decider = mSearch.FirstBelow(e, decides);
      return decider && SameAction(decider, e);
    });
  }

  // Some rule above covers e for as long as e stands: e never decides a
  // packet.
  bool IsShadowed(const ACLEntry* e) {
    if (e->CommentOnly()) return false;
    return mSearch.Breaks(e, simplify::kNotShadowed, [this, e] { return mSearch.IsCoveredAbove(e, Outlives); });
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
    return SameAction(r, e) && r->mProtocol == e->mProtocol && r->mEntryNumber != kPlaced;
  }
  static bool WouldAbsorb(const ACLEntry* r, const ACLEntry* e) {
    if (!Mergeable(r, e)) return false;
    ACLEntry trial(*r);
    return trial.CombineWith(e);
  }

  // Whether e moves up past r, a rule of its access that overlaps it:
  // neither covers the other and they do not merge, so the order of the
  // two decides nothing.
  static bool PassesOver(const ACLEntry* r, const ACLEntry* e) {
    return SameAction(r, e) && !Covers(e, r) && !Covers(r, e) && !WouldAbsorb(r, e);
  }

  // The first entry from start upward that absorbs e or overlaps it, past
  // those e passes over. A placed entry absorbs nothing, but one that
  // overlaps e still stops the search unless e passes over it: after a
  // replacement it may stand above a rule it overlaps, and passing it
  // would let that rule jump back over it.
  // A rule that merges with e overlaps it or differs from it in the other
  // half of its source or of its target alone, as the search asks.
  ACLEntry* FindPartner(ACLEntry* start, ACLEntry* e) {
    if (!start || e->CommentOnly()) return nullptr;
    auto pairs = [e](const ACLEntry* r) {
      return r != e && (Overlaps(r, e) ? !PassesOver(r, e) : WouldAbsorb(r, e));
    };
    ACLEntry* partner = mSearch.NearestAbove(start, e, pairs);
    if (partner && Mergeable(partner, e) && partner->CombineWith(e)) mSearch.Rekey(partner);
    return partner;
  }

  // Walks up from above P, the rule of another access that e meets first,
  // for a rule i that e may replace: one of e's access that e covers, which
  // meets e exactly where P does. Answers true when e took i's place.
  // Such an i matches as x, e's intersection with P, does: it has x's
  // protocol and prefixes (e covers it), and x's ports where the protocol
  // has ports, which lets the search pass over a walk that cannot end in
  // a replacement.
  bool ReplaceAbove(ACLEntry* e, ACLEntry* partner) {
    std::unique_ptr<ACLEntry> x(e->CreateIntersection(partner));
    if (!x) return false;
    ACLEntry* replaced = nullptr;
    mSearch.ForOverlappingAbove(e, partner, *x, [&](ACLEntry* i) {
      std::unique_ptr<ACLEntry> y(e->CreateIntersection(i));
      bool same = y && y->EqualRules(*x);
      if (same && SameAction(i, e) && Covers(e, i)) replaced = i;
      return !replaced && (same || SameAction(i, e));
    });
    if (!replaced) return false;
    mSegment.Remove(e, false);
    mSegment.InsertAbove(e, replaced);
    mSearch.Jumped(e);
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
      if (!SameAction(partner, e)) {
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
    mSearch.LearnPartner(e, partner);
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
    mSearch.Moved(e);
  }

  ACLList& mSegment;
  SimplifyProgress mProgress;
  void* mContext;
  unsigned int& mRemoved;
  Search mSearch;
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
  return SegmentSimplifier<simplify::IndexedSearch>(segment, progress, context, removed).Run();
}

namespace {

template <typename Search>
bool SimplifySegments(ACLList& list, SimplifyProgress progress, void* context) {
  unsigned int removed = 0;
  auto work = [&](ACLList& segment) { return SegmentSimplifier<Search>(segment, progress, context, removed).Run(); };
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
    finished = work(segment);
    MoveList(done, segment);
    done.Push(e);
    if (!finished) break;
  }
  if (finished) {
    finished = work(segment);
    MoveList(done, segment);
  }
  MoveList(list, done);
  return finished;
}

}  // namespace

bool Simplify(ACLList& list, SimplifyProgress progress, void* context) {
  return SimplifySegments<simplify::IndexedSearch>(list, progress, context);
}

bool SimplifyByWalk(ACLList& list) { return SimplifySegments<simplify::WalkedSearch>(list, nullptr, nullptr); }
