#ifndef VANTREL_TRANSLATE_IPTABLESPARSER_H
#define VANTREL_TRANSLATE_IPTABLESPARSER_H

#include <string>

class ACLList;
class cpBuffer;
class cpStringArray;

// Reads the INPUT (input true) or OUTPUT chain of an iptables-save text into
// the list. A jump to a user chain is read in place: the chain's rules, each
// narrowed to the jump's match, until a RETURN or its end; a RETURN that
// matches one address takes it out of the rules behind it (Except rules). A
// RETURN in the chain read hands its packets to the policy, which a policy
// line (":INPUT ACCEPT", "-P INPUT ACCEPT") sets; an ACCEPT policy is the
// list's last rule, a DROP policy the list's own end. Lines the reader cannot
// take fail one by one with a message in error; a text with six failing
// lines, or with fewer rules than failing lines, is refused as a whole and
// leaves the list empty, unless second is true (the text is known to be a
// rule set). A failing rule that drops, rejects, returns or jumps, in the
// chain read or in a chain it enters, refuses the chain; so does a jump to a
// chain the text lacks, a chain entered from itself, or a RETURN matching
// more than one address. The error then names each such line by number.
bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpStringArray& lines, bool input,
                          bool second);
bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpBuffer& text, bool input, bool second);
// A file of iptables-save text; "Error reading file" when it cannot be read.
bool ConvertIptablesToACL(ACLList& list, std::string& error, const std::string& fileName, bool input,
                          bool second);

// Appends "INPUT" and "OUTPUT" for each chain the lines read as (a chain
// refused for a rule it cannot read included) that holds a rule or that the
// filter table names; true when names is then not empty. A text without a
// rule line ("-A") is no rule set. A saved rule set that offers no chain (a
// mangle table alone, a filter table of FORWARD rules) leaves why in reason.
bool IptablesScanAccessLists(cpStringArray& names, const cpStringArray& lines, std::string* reason = nullptr);

#endif
