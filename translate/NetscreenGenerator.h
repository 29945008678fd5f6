#ifndef VANTREL_TRANSLATE_NETSCREENGENERATOR_H
#define VANTREL_TRANSLATE_NETSCREENGENERATOR_H

#include <string>

class ACLList;
class cpStringArray;

// Writes the list as Netscreen commands from one zone to another: per rule a
// service object (unless it matches every protocol), an address object for
// each side that is not any, and a policy. Objects are named by the prefix
// and a five-digit counter, services and addresses counted apart; every
// rule gets objects of its own. Lines are appended to out; the caller's
// list is not changed.
//
// False, with out as it was and the reason in *message, for a zone or prefix
// the device cannot take and for an entry that would let more traffic
// through than the list allows: the policies carry neither ICMP types nor
// the established test, so a permit that needs them is refused.
bool ConvertACLToNetscreen(cpStringArray& out, const ACLList& list, const std::string& fromZone,
                           const std::string& toZone, const std::string& prefix, std::string* message = nullptr);

#endif
