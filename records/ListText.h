#ifndef VANTREL_RECORDS_LISTTEXT_H
#define VANTREL_RECORDS_LISTTEXT_H

#include <cstddef>
#include <string>

#include "base/Result.h"

class ACLEntry;

// The texts a stored list carries and how much of each its storage holds. A
// text that does not fit, holds a NUL or is not UTF-8 is refused whole, never
// cut: the binary store keeps rule notes in fixed fields (counted in bytes),
// a list's name is counted in characters as its column is. The web pages cap
// their input at the same limits.
enum class ListText {
  kListName,        // the list's name, in the store's name field
  kRuleNotes,       // one rule's notes, in the store's notes field
  kHistoryNote,     // the note of a change, list_log.mNote
  kLogin,           // the author of a change, list_log.mUser and mApproveUser
  kImportFilename,  // lists.mImportFilename
};

// The limit of the text, in the unit ListTextLimitUnit names.
size_t ListTextLimit(ListText kind);
// "bytes" or "characters".
const char* ListTextLimitUnit(ListText kind);

// Ok when text can be stored whole; otherwise refused, saying why, naming the
// text and, for a long one, its limit.
Result CheckListText(ListText kind, const std::string& text);

// Sets the rule's notes when they can be stored whole; a refusal leaves them.
Result SetRuleNotes(ACLEntry& entry, const std::string& notes);

// Whether text is well-formed UTF-8 as the database accepts it: no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text);

#endif
