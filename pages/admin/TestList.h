#ifndef VANTREL_PAGES_ADMIN_TESTLIST_H
#define VANTREL_PAGES_ADMIN_TESTLIST_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/cpNumberArray.h"
#include "pages/lists/ACLSearch.h"

class Request;
class ACLEntry;
class ACLList;
class cpStringArray;

// Judges one entry of a test list (traffic and the access it should get)
// against one tested list: the first entry of the tested list that covers
// the whole of the test entry decides, sublists searched where they are
// included; with no covering entry, a permit test entry fails (default
// deny). Entries whose expiry has passed decide nothing. A test entry that
// names a network or service object fails unjudged, with a line saying so.
// One object serves one test entry against one tested list.
class TestList {
 public:
  // messages receives the explanation lines and stays the caller's.
  TestList(ACLEntry* entry, cpStringArray* messages);
  virtual ~TestList();

  // True when the test entry failed. path receives the positions (from 0)
  // that lead to the deciding entry: after a failure the including entries
  // from the tested list down, then the deciding entry; after a pass the
  // deciding entry alone.
  bool RunTest(ACLList& list, cpNumberArray& path);
  // The walk of RunTest; true when a failing decision was taken inside list
  // or a list it includes.
  bool FindMatchingIndex(ACLList& list);

  void SavePrefs(const Request& request);

 private:
  TestList(const TestList&) = delete;
  TestList& operator=(const TestList&) = delete;

  // The walk of list, whose entries name objects that resolver holds.
  bool Walk(ACLList& list, ACLList& resolver);
  // The decision of an entry that includes a sublist, or -1 to go on.
  int WalkSublist(const ACLEntry& entry, uint32_t position);
  // The same once the included list has been walked.
  int AfterSublist(bool failed, const ACLList& included, uint32_t position);
  // The test entry can be covered at all: an Except or comment-only test
  // entry never is.
  bool Coverable() const;
  // Why the test entry cannot be judged, empty when it can: the pattern has
  // no list of its own to resolve the objects an entry names, so a network
  // or service object would count as an empty set, which almost every entry
  // covers.
  std::string UnresolvedReference() const;

  bool mFailed = false;
  bool mMatched = false;
  cpStringArray* mMessages;
  // The tested list while RunTest walks it.
  ACLList* mRoot = nullptr;
  ACLSearch mSearch;
  std::vector<uint32_t> mVisited;
  cpNumberArray mMatches;
};

#endif
