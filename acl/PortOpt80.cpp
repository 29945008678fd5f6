#include "acl/PortOpt80.h"

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/ACLSimplify.h"
#include "acl/ACLUnroll.h"

namespace {

ACLEntry Probe(unsigned int source1, unsigned int source2, unsigned int target1, unsigned int target2) {
  return ACLEntry(ACLDeny, kProtoTCP, cpAddr_t{}, 0, source1, source2, cpAddr_t{}, 0, target1, target2, kICMPSplat,
                  kICMPSplat, false, 0, 0, 0, "");
}

// Appends to section the list's decisions for the probe's traffic, taking
// out of the list the rules that lie wholly inside it.
void Extract(ACLList& list, const ACLEntry& probe, ACLList& section) {
  for (ACLEntry* e = list.GetList(); e;) {
    ACLEntry* next = e->Next();
    ACLEntry* overlap = e->CreateIntersection(&probe);
    if (overlap) {
      section.Push(overlap);
      // The overlap takes e's access; only its match fields are compared.
      if (overlap->EqualRules(probe, true)) return;
      if (overlap->EqualRules(*e)) list.Remove(e, true);
    } else if (IsMarkerComment(e)) {
      section.Push(new ACLEntry(e));
    }
    e = next;
  }
  section.Push(new ACLEntry(&probe));
}

}  // namespace

void PortOpt80(ACLList& list) {
  // The overlaps are built from each entry's own fields: an Except entry
  // would reach the section as a rule of its own, and be folded there into
  // whatever overlap stood above it, cutting the dimension it restricts
  // from that overlap rather than from its rule. Folded first, every rule
  // already leaves out what its Except entries carve.
  UnrollExcepts(list);
  const ACLEntry probes[2] = {Probe(80, 80, CP_MIN_PORT, CP_MAX_PORT), Probe(CP_MIN_PORT, CP_MAX_PORT, 80, 80)};
  ACLList section;
  for (const ACLEntry& probe : probes) Extract(list, probe, section);
  ACLEntry* first = list.GetList();
  while (ACLEntry* e = section.GetList()) list.InsertAbove(section.Remove(e, false), first);
}
