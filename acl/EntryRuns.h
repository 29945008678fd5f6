#ifndef VANTREL_ACL_ENTRYRUNS_H
#define VANTREL_ACL_ENTRYRUNS_H

#include <cstddef>
#include <vector>

class ACLEntry;
class ACLList;

// A list's entries cut into runs of a fixed length, so that the texts of a
// large list's runs can be made on several threads (base/ChunksInOrder.h).
struct EntryRun {
  const ACLEntry* first;
  const ACLEntry* end;  // the entry after the run, null at the list's end
  size_t index;         // the first entry's position in the list
};

std::vector<EntryRun> CutIntoRuns(const ACLList& list, size_t length);
// Whether an entry names a sub-list or an object: its text then needs the
// list's lookups, which are not made for several threads, and unrolling the
// list has work to do.
bool UsesAnyDependent(const ACLList& list);

#endif
