#ifndef VANTREL_TRANSLATE_IPTABLESGENERATOR_H
#define VANTREL_TRANSLATE_IPTABLESGENERATOR_H

class ACLList;
class cpBuffer;

// Renders the list as an iptables-restore text: "*filter", then for each
// chosen built-in chain a flush, a DROP policy and one line per rule, then
// "COMMIT". Sub-lists, objects and exceptions are expanded on a copy; the list
// is not changed. False, with out unchanged, when the text could not be
// stored or a sub-list includes itself.
bool ConvertACLToIptables(cpBuffer& out, const ACLList& list, bool ipv6, bool inputChain, bool outputChain);

#endif
