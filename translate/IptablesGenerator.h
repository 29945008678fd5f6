#ifndef VANTREL_TRANSLATE_IPTABLESGENERATOR_H
#define VANTREL_TRANSLATE_IPTABLESGENERATOR_H

class ACLList;
class cpBuffer;

// Renders the list as an iptables-restore text: "*filter", then for each
// chosen built-in chain a flush, a DROP policy and one line per rule, then
// "COMMIT". The list is not changed; false, with out unchanged, when the text
// could not be stored.
bool ConvertACLToIptables(cpBuffer& out, const ACLList& list, bool ipv6, bool inputChain, bool outputChain);

#endif
