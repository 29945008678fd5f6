/*
 * Moves or copies the selected entries of a rule list to the clipboard and back; each selection is
 * followed in a single pass from the front, which relies on its numbers being ascending.
 */
#include "acl/ACLClipboard.h"

#include "base/cpNumberArray.h"

void ACLClipboard::Cut(ACLList& list, const cpNumberArray& selection) {
  clear();
  uint32_t next = 0;  // the smallest selected number not yet reached
  bool carry = false;
  ACLEntry* e = list.GetList();
  for (int position = 0; e && (next < selection.size() || carry); ++position) {
    // The successor is read first, because Remove takes e out of the list.
    ACLEntry* following = e->Next();
    bool take;
    if (next < selection.size() && selection.Get(next) == position) {
      ++next;
      take = true;
      // With 0 selected and two Except rules behind it, entries 0 to 2 are taken and entry 3 ends
      // the carry.
      if (e->Access() != ACLExcept) carry = true;
    } else {
      take = carry && e->Access() == ACLExcept;
      carry = take;
    }
    if (take) Push(list.Remove(e, false));
    e = following;
  }
}

void ACLClipboard::Copy(ACLList& list, const cpNumberArray& selection) {
  clear();
  const ACLEntry* e = list.GetList();
  int position = 0;
  for (uint32_t i = 0; i < selection.size(); ++i) {
    for (; e && position < selection.Get(i); ++position) e = e->Next();
    if (!e) return;
    Push(new ACLEntry(e));
  }
}

int ACLClipboard::Paste(ACLList& list, int position) {
  ACLEntry* before = list.GetEntry(position);
  const ACLEntry* e = GetList();
  if (position == 0) {
    while (e && e->Access() == ACLExcept) e = e->Next();
  }
  int inserted = 0;
  // The copies all go in front of the same entry, so they keep their order.
  for (; e; e = e->Next(), ++inserted) list.InsertAbove(new ACLEntry(e), before);
  return inserted;
}

void ACLClipboard::Delete(ACLList& list, const cpNumberArray& selection) {
  ACLClipboard scratch;
  scratch.Cut(list, selection);
}
