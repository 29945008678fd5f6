#ifndef VANTREL_TRANSLATE_SEQUENCEORDER_H
#define VANTREL_TRANSLATE_SEQUENCEORDER_H

#include <set>
#include <vector>

class ACLList;

// The entries of one Cisco list in the order the device keeps them: by
// sequence number, whatever order the text writes them in. An entry written
// without a number takes the highest number so far plus 10, as the device
// gives it; a remark or marker stands where the entry after it stands.
class SequenceOrder {
 public:
  // Announces the next line's written number (0: none). False when the
  // number is taken already: the device refuses that line and keeps the
  // entry first written under it.
  bool Next(unsigned long written);
  // Announces a line written "line N" (ASA): it goes in before the line now
  // at position N, counting from 1 every line announced so far. False for a
  // position past the end.
  bool NextAt(unsigned long position);
  // Records one entry appended to the list under the announced number;
  // comments follow the entry after them.
  void Added(bool comment);
  // Puts the list's entries, all recorded here in the order added, in
  // sequence order; nothing moves when the text was in order already.
  void Apply(ACLList& list) const;

 private:
  static constexpr unsigned long kStep = 10;
  static constexpr unsigned long kComment = 0;

  std::vector<unsigned long> mKeys;  // per entry added; kComment for a comment
  // Numbers taken: those that came rising, in order, apart from the few
  // written below an earlier one, so that a long list in order costs no
  // more than a comparison per entry.
  std::vector<unsigned long> mRising;
  std::set<unsigned long> mOthers;
  unsigned long mHighest = 0;
  unsigned long mCurrent = 0;
  bool mOutOfOrder = false;
  // Every line's number in the device's order, kept for "line N" insertions;
  // mInserted once there was one.
  std::vector<unsigned long> mLines;
  bool mInserted = false;
};

#endif
