#ifndef VANTREL_ACL_ACLCOMPARE_H
#define VANTREL_ACL_ACLCOMPARE_H

class ACLList;
class cpBuffer;
class cpNumberArray;
class cpStringTable;

// Change codes of the list comparison.
enum ACLChange { kChangeNone = 0, kChangeNew = 1, kChangeDeleted = 2, kChangeMoved = 3, kChangeDuplicate = 4 };

// "None", "New", "Deleted", "Moved", "Duplicate Copy"; below 0 "None", above 4
// "Duplicate Copy".
const char* ChangeTypeDesc(int code);

// Compares the earlier version (first) with the later one (second), entries
// as rules (SingleEntryCompare). Appends to table (width 3) one row per
// reported stretch: first-list lines, change code, second-list lines ("%d" or
// "%d - %d"); to firstCodes a code per first-list entry (0 or 2); to
// secondCodes a code per second-list entry (0, 1, 3 or 4); to partners the
// 0-based first-list entry each second-list entry matched, or -1. Renumbers
// both lists and leaves the first one's suffix index built. Always true.
bool Compare2(ACLList& first, cpStringTable& table, cpNumberArray& firstCodes, cpNumberArray& secondCodes,
              cpNumberArray& partners, ACLList& second);

// The same comparison as an HTML report in out: summary lines, and unless
// brief the deleted lines and both lists annotated. The file names are shown
// when both are given. The first list stays as it is; the second is renumbered.
bool Compare(const ACLList& first, cpBuffer& out, ACLList& second, const char* firstFile, const char* secondFile,
             bool brief);

#endif
