/*
 * Changes a list in memory as far as the shared list edit rules allow. Inserting one entry,
 * several or an include goes through PlaceEntry, which checks the entry against its future
 * neighbours before a copy is linked in. Replacing checks the new content, writes it, and puts the
 * old back when exceptions below no longer hold. Removing and moving ask no rules but keep
 * exceptions with their rule, which is found by walking up the mPrev links.
 */
#include "records/ListEdit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "base/cpNumberArray.h"
#include "records/AppList.h"

namespace {

// The entry a position names; null for a negative one or one past the end.
ACLEntry* EntryAtPosition(AppList& list, int position) { return position >= 0 ? list.GetEntry(position) : nullptr; }

// The entry where it would stand, directly below above (null: first).
std::string PlacedEntryMessage(const AppList& list, const ACLEntry& entry, const ACLEntry* above,
                               StoredListLookup lookup) {
  // The entry's own rules come first, so the search for a cycle starts only from an include whose
  // list was found. A comment-only entry is not treated as an include even when it has a sublist.
  const std::string message = EntryRuleMessage(entry, above, lookup);
  if (!message.empty() || !entry.HasSublist() || entry.CommentOnly()) return message;
  return SublistCycleMessage(list, static_cast<int>(entry.mSublistID), lookup);
}

// Only replacing and removing answer this; the insertions take the same null entry as the end of
// the list.
Result OutOfRange() { return Result::NotFound("index was out of range"); }

const char kInsideExceptionGroup[] =
    "An entry cannot go between a rule and its exceptions: the exceptions would leave their rule; nothing was "
    "changed.";

// An entry in front of an exception would take that exception from its rule.
std::string GroupMessage(const ACLEntry& entry, const ACLEntry* before) {
  // With rule R and its exception x, a rule S in front of x would become the rule x belongs to.
  // Another exception may go there, since both still lead up to R.
  const bool splits = before != nullptr && before->Access() == ACLExcept && entry.Access() != ACLExcept;
  return splits ? kInsideExceptionGroup : "";
}

// The first message of the exceptions directly below at, which belong to the
// rule at stands in (or, at being one of them, the rule above).
std::string FollowingExceptionsMessage(const ACLEntry* at, StoredListLookup lookup) {
  for (const ACLEntry* e = at->mNext; e != nullptr && e->Access() == ACLExcept; e = e->mNext) {
    const std::string message = EntryRuleMessage(*e, e->mPrev, lookup);
    if (!message.empty()) return message;
  }
  return "";
}

// Done when the rules left no message, refused otherwise.
Result RefusedIf(const std::string& message) { return message.empty() ? Result::Ok() : Result::Refused(message); }


// A copy of entry in front of before (null: at the end) when the rules allow
// it there, added to placed; refused otherwise.
Result PlaceEntry(AppList& list, const ACLEntry& entry, ACLEntry* before, StoredListLookup lookup,
                  std::vector<ACLEntry*>& placed) {
  // Above is null when the entry would come first, and an exception is then refused for want of a
  // rule.
  const ACLEntry* above = before != nullptr ? before->mPrev : list.GetListTail();
  std::string message = GroupMessage(entry, before);
  if (message.empty()) message = PlacedEntryMessage(list, entry, above, lookup);
  Result allowed = RefusedIf(message);
  if (!allowed.IsOk()) return allowed;
  ACLEntry* copy = new ACLEntry(&entry);
  list.InsertAbove(copy, before);
  placed.push_back(copy);
  return allowed;
}

}  // namespace

Result InsertEntry(AppList& list, const ACLEntry& entry, int position, StoredListLookup lookup) {
  std::vector<ACLEntry*> placed;
  return PlaceEntry(list, entry, EntryAtPosition(list, position), lookup, placed);
}

Result InsertEntries(AppList& list, const ACLList& entries, int position, StoredListLookup lookup,
                             int* inserted) {
  // Before stays fixed while the copies go in, so each lands below the previous one and is checked
  // against it. An exception among the entries can thus belong to a rule inserted just ahead of
  // it.
  ACLEntry* before = EntryAtPosition(list, position);
  std::vector<ACLEntry*> placed;
  Result result;
  for (const ACLEntry* e = entries.GetList(); e != nullptr && result.IsOk(); e = e->Next())
    result = PlaceEntry(list, *e, before, lookup, placed);
  if (!result.IsOk()) {
    for (ACLEntry* copy : placed) list.Remove(copy, true);
    placed.clear();
  }
  // After a refusal this is 0, because placed was emptied along with the list.
  if (inserted != nullptr) *inserted = static_cast<int>(placed.size());
  return result;
}

Result InsertSublist(AppList& list, int sublistId, int position, StoredListLookup lookup) {
  ACLEntry include;
  include.mHasSublist = true;
  include.mSublistID = static_cast<unsigned int>(sublistId);
  return InsertEntry(list, include, position, lookup);
}

Result ReplaceEntry(AppList& list, int position, const ACLEntry& entry, StoredListLookup lookup) {
  ACLEntry* at = EntryAtPosition(list, position);
  if (at == nullptr) return OutOfRange();
  Result checked = RefusedIf(PlacedEntryMessage(list, entry, at->mPrev, lookup));
  if (!checked.IsOk()) return checked;
  // The assignment below is for content only: links and number are saved here and put back after
  // it, so that the list stays whole whatever entry carries.
  ACLEntry* next = at->mNext;
  ACLEntry* prev = at->mPrev;
  const unsigned int number = at->mEntryNumber;
  const ACLEntry old = *at;
  // Must be asked before the assignment, while the exceptions still go by the old content. If even
  // one already failed, none is asked again and the replacement is not refused on their account.
  const bool exceptionsHeld = FollowingExceptionsMessage(at, lookup).empty();
  *at = entry;
  at->mNext = next;
  at->mPrev = prev;
  at->mEntryNumber = number;
  // The exceptions below go by the entry that now stands here: one that held
  // must go on holding.
  if (exceptionsHeld) checked = RefusedIf(FollowingExceptionsMessage(at, lookup));
  if (!checked.IsOk()) *at = old;
  return checked;
}

Result RemoveEntryAt(AppList& list, int position, int* removed) {
  ACLEntry* entry = EntryAtPosition(list, position);
  if (entry == nullptr) return OutOfRange();
  const int count = RemoveEntryWithExceptions(list, entry);
  if (removed != nullptr) *removed = count;
  return Result::Ok();
}

// Only reports: the list is already built, and a refusal leaves it as it stands.
Result CheckWholeList(const AppList& list, const ACLList* replaced, StoredListLookup lookup) {
  return RefusedIf(ListEditRuleMessage(list, replaced, lookup));
}

// Takes the whole block out and puts it back from the bottom up, each entry above the one placed
// last. Take A, its exception x, B and C at 0 to 3, with order 3, 0: A goes in with x below it,
// then C above A, then the unnamed B on top, giving B, C, A, x.
void MoveEntries(AppList& list, cpNumberArray* selection, const cpNumberArray& order) {
  if (order.size() <= 1) return;
  int low = order.Get(0);
  int high = low;
  for (uint32_t i = 1; i < order.size(); ++i) {
    low = std::min(low, order.Get(i));
    high = std::max(high, order.Get(i));
  }
  ACLEntry* first = list.GetEntry(low);
  ACLEntry* last = list.GetEntry(high);
  if (first == nullptr || last == nullptr) return;
  while (last->Next() != nullptr && last->Next()->Access() == ACLExcept) last = last->Next();
  ACLEntry* before = first->mPrev;
  ACLEntry* after = last->Next();
  std::vector<ACLEntry*> block;
  for (ACLEntry* e = first;;) {
    // The link is read before the entry leaves the list.
    ACLEntry* next = e->Next();
    block.push_back(list.Remove(e, false));
    if (e == last) break;
    e = next;
  }
  for (uint32_t i = order.size(); i-- > 0;) {
    const long k = static_cast<long>(order.Get(i)) - low;
    // A slot is null once its entry is placed, so a position named twice counts where it stands
    // last in order. A named exception is passed over, as it moves only with its rule.
    if (k < 0 || k >= static_cast<long>(block.size()) || block[k] == nullptr || block[k]->Access() == ACLExcept) {
      continue;
    }
    ACLEntry* rule = block[k];
    block[k] = nullptr;
    // The rule's Except entries go back below it in their order.
    size_t end = static_cast<size_t>(k) + 1;
    while (end < block.size() && block[end] != nullptr && block[end]->Access() == ACLExcept) ++end;
    for (size_t j = end; j-- > static_cast<size_t>(k) + 1;) {
      list.InsertAbove(block[j], after);
      after = block[j];
      block[j] = nullptr;
    }
    list.InsertAbove(rule, after);
    after = rule;
  }
  // What is left keeps its old order. Exceptions at the head of the block, whose rule stays above
  // it, come first here and so remain below that rule.
  for (size_t j = block.size(); j-- > 0;) {
    if (block[j] == nullptr) continue;
    list.InsertAbove(block[j], after);
    after = block[j];
  }
  if (selection == nullptr) return;
  const int base = before == nullptr ? 0 : static_cast<int>(before->mEntryNumber) + 1;
  // New positions are gathered apart so that none is taken for an old one. In the example above, a
  // selected C goes from 3 to 1; were 1 added at once, x, whose old position is 1, would match it
  // later in this loop.
  cpNumberArray moved;
  ACLEntry* e = before == nullptr ? list.GetList() : before->Next();
  for (size_t j = 0; e != nullptr && j < block.size(); ++j, e = e->Next()) {
    const int old = static_cast<int>(e->mEntryNumber);
    if (!selection->HasNumber(old)) continue;
    selection->RemoveNumber(old);
    moved.Push(base + static_cast<int>(j));
  }
  selection->Push(moved);
  selection->SortRemoveDuplicates();
}
