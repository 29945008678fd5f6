#ifndef VANTREL_TRANSLATE_IPTABLESGENERATOR_H
#define VANTREL_TRANSLATE_IPTABLESGENERATOR_H

#include <string>

class ACLList;
class cpBuffer;

// Renders the list as an iptables-restore text: "*filter", then for each
// chosen built-in chain a flush, a DROP policy and one line per rule, then
// "COMMIT". Sub-lists, objects and exceptions are expanded on a copy; the list
// is not changed. False, with out unchanged and the reason in *message, when
// the text could not be stored or the list cannot be written without letting
// more traffic through (see PrepareForGenerator). Permits that cannot be
// written are left out; on success *message names them ("" for none).
bool ConvertACLToIptables(cpBuffer& out, const ACLList& list, bool ipv6, bool inputChain, bool outputChain,
                          std::string* message = nullptr);
// The same for a caller that no longer needs its list: the rules are
// expanded in place instead of on a copy, and list is left empty.
bool ConvertACLToIptables(cpBuffer& out, ACLList&& list, bool ipv6, bool inputChain, bool outputChain,
                          std::string* message = nullptr);

#endif
