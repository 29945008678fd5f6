#ifndef VANTREL_TESTS_ACL_SHAPEDLISTS_H
#define VANTREL_TESTS_ACL_SHAPEDLISTS_H

// Large generated lists of the shapes the rule arithmetic must handle in
// near-linear time, for its benchmarks and for the tests that hold its
// answers on such lists.
#include <cstdint>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"

namespace shaped {

// A list like a large edge filter: hosts and subnets to services, a deny now
// and then, and a final deny of everything.
inline void FillEdgeFilter(ACLList& list, unsigned int count) {
  for (unsigned int i = 0; i + 1 < count; ++i) {
    cpAddr_t source = cpAddrFromIPv4(0x0A000000u | (i << 8));
    cpAddr_t target = cpAddrFromIPv4(0xC0A80000u | (i % 4096));
    unsigned int port = 1 + (i * 7) % 2000;
    list.Push(new ACLEntry(i % 10 == 9 ? ACLDeny : ACLPermit, i % 3 ? 6 : 17, source, 120, 0, 65535, target,
                           i % 5 ? 128 : 116, port, port + i % 4, kICMPSplat, kICMPSplat, false, 0, 0, 0, ""));
  }
  list.Push(new ACLEntry(ACLDeny, 0, cpAddr_t{}, 0, 0, 65535, cpAddr_t{}, 0, 0, 65535, kICMPSplat, kICMPSplat, false,
                         0, 0, 0, ""));
}

// The three shapes whose growth the index must keep near linear. Sparse:
// the edge filter above. Dense: sources from /8 to /32 and targets from /16
// to /32 drawn at random within one network each, so that short prefixes
// overlap a large share of the list. Port-dense: eight sources and eight
// targets with random, widely overlapping port ranges.
enum Shape { kSparse, kDense, kPortDense };

class ShapedRules {
 public:
  explicit ShapedRules(uint32_t seed) : mState(seed) {}

  void Fill(ACLList& list, Shape shape, unsigned int count) {
    if (shape == kSparse) return FillEdgeFilter(list, count);
    for (unsigned int i = 0; i + 1 < count; ++i) list.Push(shape == kDense ? Dense() : PortDense());
    list.Push(new ACLEntry(ACLDeny, 0, cpAddr_t{}, 0, 0, 65535, cpAddr_t{}, 0, 0, 65535, kICMPSplat, kICMPSplat,
                           false, 0, 0, 0, ""));
  }

 private:
  uint32_t Below(uint32_t n) {
    mState = mState * 1664525u + 1013904223u;
    return (mState >> 8) % n;
  }
  static cpAddr_t Prefix(uint32_t address, unsigned int length) {
    return cpAddrFromIPv4(length == 32 ? address : address & ~(~0u >> length));
  }
  ACLAccessType Access() { return Below(10) < 7 ? ACLPermit : ACLDeny; }
  ACLEntry* Dense() {
    unsigned int sourceLength = 8 + Below(25), targetLength = 16 + Below(17), port = 1 + Below(1000);
    return new ACLEntry(Access(), Below(2) ? 6 : 17, Prefix(0x0A000000u | Below(1u << 24), sourceLength),
                        96 + sourceLength, 0, 65535, Prefix(0xC0A80000u | Below(1u << 16), targetLength),
                        96 + targetLength, port, port + Below(100), kICMPSplat, kICMPSplat, false, 0, 0, 0, "");
  }
  ACLEntry* PortDense() {
    unsigned int port = Below(60000);
    return new ACLEntry(Access(), 6, cpAddrFromIPv4(0x0A000000u | Below(8) << 8), 120, 0, 65535,
                        cpAddrFromIPv4(0xC0A80000u | Below(8)), 128, port, port + Below(2000), kICMPSplat, kICMPSplat,
                        false, 0, 0, 0, "");
  }

  uint32_t mState;
};

}  // namespace shaped

#endif
