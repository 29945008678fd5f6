#include "records/ListEditRules.h"

#include <set>
#include <vector>

#include "acl/ACLEntry.h"
#include "records/AppList.h"

namespace {

std::string ListLabel(const AppList* list, int id) {
  if (list != nullptr && list->GetComment()[0] != '\0') return std::string("\"") + list->GetComment() + "\"";
  return "ID=" + std::to_string(id);
}

// The ids of the lists that the entries of the list include.
void IncludedIds(const ACLList& list, std::vector<int>& out) {
  for (const ACLEntry* e = list.GetList(); e != nullptr; e = e->Next()) {
    if (e->HasSublist() && !e->CommentOnly()) out.push_back(static_cast<int>(e->mSublistID));
  }
}

}  // namespace

std::string SublistCycleMessage(const AppList& list, int sublistId, StoredListLookup lookup) {
  AppList* sublist = lookup(sublistId);
  const std::string message = "Sub-list " + ListLabel(sublist, sublistId) + " includes itself";
  if (sublistId == list.ID()) return message;
  std::set<int> seen;
  std::vector<int> pending;
  if (sublist != nullptr) IncludedIds(*sublist, pending);
  while (!pending.empty()) {
    const int id = pending.back();
    pending.pop_back();
    if (id == list.ID()) return message;
    if (!seen.insert(id).second) continue;
    AppList* included = lookup(id);
    if (included != nullptr) IncludedIds(*included, pending);
  }
  return "";
}

std::string LeadingExceptionMessage(const ACLList& list) {
  const ACLEntry* first = list.GetList();
  return first != nullptr && first->Access() == ACLExcept ? "Could not add exception" : "";
}

std::string ListEditRuleMessage(const AppList& list, StoredListLookup lookup) {
  std::string message = LeadingExceptionMessage(list);
  std::vector<int> included;
  IncludedIds(list, included);
  for (size_t i = 0; message.empty() && i < included.size(); ++i) {
    message = SublistCycleMessage(list, included[i], lookup);
  }
  return message;
}

int RemoveEntryWithExceptions(ACLList& list, ACLEntry* entry) {
  int count = 1;
  if (entry->Access() != ACLExcept) {
    while (entry->Next() != nullptr && entry->Next()->Access() == ACLExcept) {
      list.Remove(entry->Next(), true);
      ++count;
    }
  }
  list.Remove(entry, true);
  return count;
}
