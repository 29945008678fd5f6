#ifndef VANTREL_PAGES_LISTS_ACLSEARCH_H
#define VANTREL_PAGES_LISTS_ACLSEARCH_H

#include <string>

#include "acl/ACLEntry.h"
#include "records/ListSearch.h"

class cpStringArray;

// The list search as the pages keep it: the pattern read from the search
// form, and kept in the user's settings between requests.
class ACLSearch : public EntryPattern {
 public:
  ACLSearch() = default;
  // A pattern that finds the entries lying within the given rule.
  explicit ACLSearch(ACLEntry* entry);

  // The pattern in the current user's settings, and back. Loading resolves
  // the object references, so a pattern read back matches as it did when
  // it was posted.
  bool SavePrefs();
  void LoadPrefs();
  // Reads the posted search form; one message per unreadable field.
  void GetSearchFields(cpStringArray& errors);

 private:
  void ReadPostedAccess(cpStringArray& errors);
  void ReadPostedNetwork(cpStringArray& errors, bool target);
  void ReadPostedPorts(cpStringArray& errors, bool target);
  void CheckExceptPorts(cpStringArray& errors) const;
};

#endif
