#ifndef VANTREL_PAGES_LISTS_LISTCOMPARISON_H
#define VANTREL_PAGES_LISTS_LISTCOMPARISON_H

#include <string>
#include <vector>

#include "web/Markup.h"

class ACLList;
class Pages;

// The colour (hex digits, no "#") of a change code of the list comparison:
// blue new, red deleted, green moved, purple duplicate copies; empty for
// unchanged lines and unknown codes.
const char* ChangeTypeColor(int code);

// One side of the comparison report as HTML pieces, gathered line by line.
// Consecutive lines of one change code form a run: a run of a changed code
// sits in one font tag of its colour, and a run longer than six lines shows
// its first three, a "..." line and its last three. Only the report uses it.
class ListPrinter {
 public:

  // Starts a new run when the code differs from the current one.
  void SetType(int code);
  // One line of text, escaped, into the current run.
  void AddEntryText(const std::string& text);
  // Closes the current run's font tag, if it opened one.
  void Finish();

  const std::vector<Markup>& Pieces() const { return mPieces; }
  Markup Joined() const;

 private:
  std::vector<Markup> mPieces;
  int mType = -1;  // so that the first SetType starts a run
  int mRunLength = 0;
};

// How the before list became the after list: the colour key, the summary of
// changed line ranges and both lists line by line. Neither list changes
// except for the entry numbering the comparison does.
Markup ListComparisonHtml(ACLList& before, ACLList& after);
// The same into the page's body.
void PrintListComparison(Pages& page, ACLList& before, ACLList& after);

#endif
