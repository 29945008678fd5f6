#ifndef VANTREL_PAGES_LISTS_LISTWARNINGS_H
#define VANTREL_PAGES_LISTS_LISTWARNINGS_H

#include <cstddef>
#include <string>
#include <vector>

#include "acl/ACLEntry.h"

class ACLList;

// The editor's conflict warnings of a list's rows, kept from one page to the
// next. Each row's warning is a walk over the whole list, and a page reader
// draws the same list again and again; the warnings found stay while every
// entry of the list reads as it did when they were found. A list whose rules
// name sub-lists or network or service objects, whose contents lie elsewhere,
// is searched afresh for every page.
class ListWarnings {
 public:
  // Takes the list whose rows are drawn next: the warnings kept stay when
  // its entries are those they were found for, else they are let go.
  void Use(ACLList& list);
  // The warning of entry, which lies at position in the list (its first
  // entry at 0), as GetEntryConflictMessage gives it; kept only for the list
  // last taken by Use.
  int Of(ACLList& list, const ACLEntry* entry, size_t position, std::string& message);

 private:
  struct Warning {
    bool found = false;
    int code = 0;
    std::string message;
  };
  const ACLList* mList = nullptr;
  std::vector<ACLEntry> mEntries;  // copies of the list's, as its warnings were found; empty when none are kept
  std::vector<Warning> mWarnings;  // by position
};

// The warnings this process keeps (a page reader's live as long as it).
ListWarnings& KeptListWarnings();

#endif
