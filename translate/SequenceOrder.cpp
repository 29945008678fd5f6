/*
 * Restores the order that numbered lines ask for when they were read in another order. Next or
 * NextAt settles the current line's number, and Added then records it for each entry appended.
 * Apply sorts the list once at the end, or leaves it alone if the numbers only rose.
 */
#include "translate/SequenceOrder.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "acl/ACLList.h"
#include "translate/JunosRuleChain.h"

// Zero asks for the next free number. Only numbers above the highest enter mRising, which keeps it
// sorted for the binary search. A repeated number returns false and changes nothing.
bool SequenceOrder::Next(unsigned long written) {
  unsigned long number = written != 0 ? written : mHighest + kStep;
  if (number > mHighest) {
    mRising.push_back(number);
    mHighest = number;
  } else if (std::binary_search(mRising.begin(), mRising.end(), number) || !mOthers.insert(number).second) {
    return false;
  } else {
    mOutOfOrder = true;
  }
  mCurrent = number;
  mLines.push_back(number);
  return true;
}

// Positions count from 1, and one past the last line appends. The line gets a fresh highest
// number, so its place in mLines carries the order.
bool SequenceOrder::NextAt(unsigned long position) {
  if (position == 0 || position > mLines.size() + 1) return false;
  mHighest += kStep;
  mRising.push_back(mHighest);
  mCurrent = mHighest;
  mLines.insert(mLines.begin() + static_cast<long>(position - 1), mHighest);
  mInserted = mOutOfOrder = true;
  return true;
}

void SequenceOrder::Added(bool comment) { mKeys.push_back(comment ? kComment : mCurrent); }

void SequenceOrder::Apply(ACLList& list) const {
  if (!mOutOfOrder) return;
  junos::EntryVector entries = junos::TakeEntries(list);
  // Without exactly one key per entry the keys cannot be matched, so the entries go back as they
  // were.
  if (entries.size() != mKeys.size()) {
    junos::PutEntries(list, entries);
    return;
  }
  // After an insertion the lines' places decide, not their numbers.
  std::vector<unsigned long> keys = mKeys;
  if (mInserted) {
    std::unordered_map<unsigned long, unsigned long> place;
    for (size_t i = 0; i < mLines.size(); ++i) place[mLines[i]] = i + 1;
    for (unsigned long& key : keys) key = key == kComment ? kComment : place[key];
  }
  // A comment takes the number of the entry after it; one at the end stays last.
  unsigned long after = ULONG_MAX;
  for (size_t i = keys.size(); i-- > 0;) {
    if (keys[i] == kComment) keys[i] = after;
    after = keys[i];
  }
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability keeps a line's entries in order and a comment ahead of its entry: keys 20, comment,
  // 10 become 20, 10, 10 and sort to comment, 10, 20.
  std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  junos::EntryVector sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(entries[i]);
  junos::PutEntries(list, sorted);
}
