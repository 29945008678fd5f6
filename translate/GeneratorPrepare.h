#ifndef VANTREL_TRANSLATE_GENERATORPREPARE_H
#define VANTREL_TRANSLATE_GENERATORPREPARE_H

#include <string>

class ACLList;

// How a device family takes the rules of a list.
struct GeneratorUnroll {
  bool ipv6;                  // an IPv6 list; otherwise IPv4 only
  bool objectGroups;  // keep network and service references
  // With object groups: a rule names one service group, in its protocol
  // field, whose members are destination ports (IOS).
  bool destinationServiceGroups;
  // The device writes Except rules and every object reference itself (JUNOS
  // "except" forms): objects are expanded only on a side an Except rule
  // restricts, and Except rules stay in place.
  bool keepExcepts = false;
  // An IPv6 filter that cannot match ICMPv4 types: every generator's (JUNOS
  // inet6 and ip6tables have no such match; in IOS and ASA IPv6 lists "icmp"
  // is ICMPv6), not the management session's check, which writes nothing.
  bool noICMPv4TypesInIPv6 = false;
  // The writer handles an ICMP code with any type itself: JUNOS matches the
  // code alone, Netscreen refuses every code.
  bool writerHandlesICMPCodeAlone = false;
  // Without object groups: the writer takes each rule through
  // ForEachMemberRule, so rules whose objects expand plainly keep their
  // references instead of becoming one rule per member.
  bool membersInPlace = false;
};

// Turns a generator's working copy into the rules it writes: sub-lists
// unrolled, IPv6 rules dropped from an IPv4 list, network and service objects
// expanded (with object groups, the references the device can hold stay),
// Except rules folded into their rules. Entries are numbered first, so that
// messages name them by their place in the caller's list.
//
// False, with the reason in *message, when a sub-list includes itself or is
// missing, a rule carries ports its protocol cannot carry, or a deny or
// Except cannot be written (a missing object, an ICMPv4 type in an IPv6
// filter that cannot match one): leaving those out would let more traffic
// through. A permit that cannot be written is left out with its Except
// rules; on success *message lists those, one line each ("" for none).
bool PrepareForGenerator(ACLList& list, const GeneratorUnroll& how, std::string* message);

// For a generator whose caller no longer needs its list: to, empty, takes
// over from's entries, objects, name, id and kind without copying them, and
// from is left without entries or objects. False when memory for the object
// slots runs out; what was not taken over stays with from.
bool TakeListOver(ACLList& to, ACLList& from);

#endif
