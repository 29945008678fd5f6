#ifndef VANTREL_ACL_PORTOPT80_H
#define VANTREL_ACL_PORTOPT80_H

class ACLList;

// Puts every decision for TCP traffic from or to port 80 in front of the
// list: the overlaps of the rules with source port 80, in list order, closed
// by a deny for what none decided, then the same for target port 80, then
// the rest of the list less the rules that lay wholly inside that traffic.
// The list is expected unrolled: plain rules and comment lines only; the
// Except entries that follow rules are folded into them first.
void PortOpt80(ACLList& list);

#endif
