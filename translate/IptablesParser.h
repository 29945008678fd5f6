#ifndef VANTREL_TRANSLATE_IPTABLESPARSER_H
#define VANTREL_TRANSLATE_IPTABLESPARSER_H

#include <string>

class ACLList;
class cpBuffer;
class cpStringArray;

// Reads the INPUT (input true) or OUTPUT chain of an iptables-save text into
// the list. Lines the reader cannot take fail one by one with a message in
// error; a text with six failing lines, or with fewer rules than failing
// lines, is refused as a whole and leaves the list empty. The second flag is
// accepted for the callers and has no effect.
bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpStringArray& lines, bool input,
                          bool second);
bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpBuffer& text, bool input, bool second);
// A file of iptables-save text; "Error reading file" when it cannot be read.
bool ConvertIptablesToACL(ACLList& list, std::string& error, const std::string& fileName, bool input,
                          bool second);

// Appends "INPUT" and "OUTPUT" for each chain the lines read as; true when
// names is then not empty.
bool IptablesScanAccessLists(cpStringArray& names, const cpStringArray& lines);

#endif
