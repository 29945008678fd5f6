#ifndef VANTREL_ACL_SOURCETARGETINDEX_H
#define VANTREL_ACL_SOURCETARGETINDEX_H

#include <algorithm>
#include <cstdint>

#include "acl/ACLEntry.h"
#include "acl/NetworkSet.h"
#include "acl/PrefixIndex.h"

// A rule's source and target prefixes, as an index files it.
struct RuleBox {
  cpAddr_t source{};
  unsigned int sourceLen = 0;
  cpAddr_t target{};
  unsigned int targetLen = 0;

  static RuleBox Of(const ACLEntry& e) { return {e.mSource, e.mSourceCIDR, e.mTarget, e.mTargetCIDR}; }
};

// A range of places in a list, both ends included, that a search looks in.
struct PlaceWindow {
  uint64_t low = 0;
  uint64_t high = UINT64_MAX;
};

// Buckets of rules by source and target prefix together, so that the rules
// that can cover a rule or overlap it are those of the few buckets whose
// source and target both hold it or lie within it. The buckets are filed
// twice, by source and then target, and by target and then source: a search
// starts from the side on which the rule searched for is the narrower, so a
// rule with a short source but a long target passes only the sources of the
// rules its target meets, never every source within its own. An index told
// the places of its rules passes, in a search within a window of places,
// every prefix of the side it starts from whose rules all lie outside it.
template <typename Bucket>
class SourceTargetIndex {
 public:
  Bucket& At(const RuleBox& box) {
    Widen(mSourceSpan, box.source, box.sourceLen);
    Widen(mTargetSpan, box.target, box.targetLen);
    Bucket& bucket = mBySource.At(box.source, box.sourceLen).index.At(box.target, box.targetLen);
    mByTarget.At(box.target, box.targetLen).index.At(box.source, box.sourceLen) = &bucket;
    return bucket;
  }
  Bucket* Find(const RuleBox& box) {
    auto* targets = mBySource.Find(box.source, box.sourceLen);
    return targets ? targets->index.Find(box.target, box.targetLen) : nullptr;
  }
  // A rule of the filed box now stands at this place.
  void Place(const RuleBox& box, uint64_t place) {
    if (auto* targets = mBySource.Find(box.source, box.sourceLen)) targets->Widen(place);
    if (auto* sources = mByTarget.Find(box.target, box.targetLen)) sources->Widen(place);
  }
  // Forgets the bucket its last rule left, so that later searches do not
  // pass it.
  void Drop(const RuleBox& box) {
    DropCell(mBySource, box.source, box.sourceLen, box.target, box.targetLen);
    DropCell(mByTarget, box.target, box.targetLen, box.source, box.sourceLen);
  }
  void clear() {
    mBySource.clear();
    mByTarget.clear();
    mSourceSpan = Span();
    mTargetSpan = Span();
  }

  // How often a search for the box halves the share of the index it passes:
  // the bits of its prefix below the span, on the side it starts from.
  unsigned int Halvings(const RuleBox& box) const {
    return std::max(Depth(mSourceSpan, box.sourceLen), Depth(mTargetSpan, box.targetLen));
  }

  // The buckets of the rules whose source and target both hold the box's.
  // The window may narrow while the search goes on.
  template <typename Visit>
  void ForContaining(const RuleBox& box, Visit visit, const PlaceWindow& window = PlaceWindow()) {
    Search(box, /*overlapping=*/false, window, visit);
  }

  // The buckets of the rules whose source and target both overlap the box's.
  template <typename Visit>
  void ForOverlapping(const RuleBox& box, Visit visit, const PlaceWindow& window = PlaceWindow()) {
    Search(box, /*overlapping=*/true, window, visit);
  }

 private:
  // The buckets under one prefix of the side a search starts from, and the
  // places their rules have had: widened at each placing, never narrowed,
  // so a removal or a move leaves them wide enough.
  template <typename Index>
  struct Placed {
    Index index;
    uint64_t first = UINT64_MAX;
    uint64_t last = 0;

    void Widen(uint64_t place) {
      first = std::min(first, place);
      last = std::max(last, place);
    }
    // Unplaced buckets (an index never told places) are always looked in.
    bool Meets(const PlaceWindow& window) const {
      return first > last || (first <= window.high && last >= window.low);
    }
  };
  typedef Placed<PrefixIndex<Bucket>> Targets;
  typedef Placed<PrefixIndex<Bucket*>> Sources;

  // The longest prefix that holds every filed prefix but the empty one: how
  // much of its space a prefix covers tells how many buckets lie within it.
  struct Span {
    cpAddr_t address{};
    unsigned int len = 0;
    bool set = false;
  };

  static void Widen(Span& span, const cpAddr_t& address, unsigned int len) {
    if (len == 0) return;
    if (!span.set) {
      span = {address, len, true};
      return;
    }
    span.len = std::min({span.len, len, CommonBits(span.address, address)});
  }
  static unsigned int CommonBits(const cpAddr_t& a, const cpAddr_t& b) {
    for (int half = 0; half < 2; ++half) {
      uint64_t differ = AddressWord(a, half) ^ AddressWord(b, half);
      if (differ) return 64 * half + static_cast<unsigned int>(__builtin_clzll(differ));
    }
    return CP_MAX_CIDR;
  }
  // The bits of a prefix below the span: the more, the fewer buckets within it.
  static unsigned int Depth(const Span& span, unsigned int len) { return len > span.len ? len - span.len : 0; }

  bool SourceFirst(const RuleBox& box) const {
    return Depth(mSourceSpan, box.sourceLen) >= Depth(mTargetSpan, box.targetLen);
  }

  template <typename Visit>
  void Search(const RuleBox& box, bool overlapping, const PlaceWindow& window, Visit visit) {
    if (SourceFirst(box)) {
      Within(mBySource, box.source, box.sourceLen, overlapping, [&](Targets& targets) {
        if (targets.Meets(window)) Within(targets.index, box.target, box.targetLen, overlapping, visit);
      });
    } else {
      Within(mByTarget, box.target, box.targetLen, overlapping, [&](Sources& sources) {
        if (!sources.Meets(window)) return;
        Within(sources.index, box.source, box.sourceLen, overlapping, [&](Bucket* bucket) { visit(*bucket); });
      });
    }
  }
  template <typename Index, typename Visit>
  static void Within(Index& index, const cpAddr_t& address, unsigned int len, bool overlapping, Visit visit) {
    if (overlapping) {
      index.ForOverlapping(address, len, visit);
    } else {
      index.ForContaining(address, len, visit);
    }
  }

  template <typename Outer>
  static void DropCell(Outer& outer, const cpAddr_t& first, unsigned int firstLen, const cpAddr_t& second,
                       unsigned int secondLen) {
    auto* inner = outer.Find(first, firstLen);
    if (!inner) return;
    inner->index.Erase(second, secondLen);
    if (inner->index.empty()) outer.Erase(first, firstLen);
  }

  PrefixIndex<Targets> mBySource;
  PrefixIndex<Sources> mByTarget;
  Span mSourceSpan;
  Span mTargetSpan;
};

#endif
