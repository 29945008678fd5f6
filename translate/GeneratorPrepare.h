#ifndef VANTREL_TRANSLATE_GENERATORPREPARE_H
#define VANTREL_TRANSLATE_GENERATORPREPARE_H

#include <string>

class ACLList;

// Turns a generator's working copy into the plain rules it writes: sub-lists
// unrolled, IPv6 rules dropped from an IPv4 list, network and service objects
// expanded (with object groups, the references the device can hold stay),
// Except rules folded into their rules. Entries are numbered first, so that
// messages name them by their place in the caller's list. A permit that
// uses a missing object is removed. False, with a message, when a sub-list
// includes itself, a sub-list is missing, or a deny or Except uses a missing
// object: leaving those out would let more traffic through.
struct GeneratorUnroll {
  bool ipv6;                  // an IPv6 list; otherwise IPv4 only
  bool objectGroups;          // keep network and source-service references
  bool expandTargetServices;  // with object groups: the device takes no destination service groups
};
bool PrepareForGenerator(ACLList& list, const GeneratorUnroll& how, std::string* message);

#endif
