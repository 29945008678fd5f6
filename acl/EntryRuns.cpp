#include "acl/EntryRuns.h"

#include "acl/ACLList.h"

std::vector<EntryRun> CutIntoRuns(const ACLList& list, size_t length) {
  std::vector<EntryRun> runs;
  size_t index = 0;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++index) {
    if (index % length != 0) continue;
    if (!runs.empty()) runs.back().end = e;
    runs.push_back({e, nullptr, index});
  }
  return runs;
}

bool UsesAnyDependent(const ACLList& list) {
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    if (e->UsesDependent()) return true;
  }
  return false;
}
