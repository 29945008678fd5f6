#ifndef VANTREL_ACL_ACLLISTCSV_H
#define VANTREL_ACL_ACLLISTCSV_H

#include <functional>
#include <string>

class ACLList;
class cpStringArray;
class cpStringTable;

// The CSV forms of a list: the ten-column rule export and its import, and
// plain lines of networks imported as a network object. Messages are appended
// to the caller's array, one line each.

// The header row and one row per rule.
void ConvertACLToTable(cpStringTable& out, const ACLList& list);
void ConvertACLToCSV(std::string& out, const ACLList& list);
// The same text handed to write as it is made, some thousand rows at a time,
// so that neither the cells nor the whole text of a large list are held; a
// list without references is walked as it is, not copied. False as soon as
// write answers false.
bool WriteACLAsCSV(const ACLList& list, const std::function<bool(const std::string&)>& write);
// True when the first line is the header of a rule export ("Access," first).
bool DetectACLFromCSV(const cpStringArray& lines);
// Replaces the list's rules; rows that do not read are reported as
// "line N: message" and left out, and the rows among them that do not
// permit are named once more as the reason the list is refused. True when
// every row was read. Ports on a protocol without ports fail a row.
bool ConvertCSVToACL(ACLList& list, cpStringArray& messages, const char* text);
// Lines "network[,description[,exclude]]"; the first ten untranslatable
// networks are named, each later one adds "More errors... only listing first 10".
bool ConvertCSVToNetwork(ACLList& list, cpStringArray& messages, const cpStringArray& lines);

#endif
