#ifndef VANTREL_PAGES_LISTS_ACLSEARCH_H
#define VANTREL_PAGES_LISTS_ACLSEARCH_H

#include <string>

#include "acl/ACLEntry.h"
#include "records/ListSearch.h"
#include "web/FieldRefusals.h"

class CgiPost;
class Request;

// The list search as the pages keep it: the pattern read from the search
// form, and kept in the user's settings between requests.
class ACLSearch : public EntryPattern {
 public:
  ACLSearch() = default;
  // A pattern that finds the entries lying within the given rule.
  explicit ACLSearch(ACLEntry* entry);

  // The pattern in the request's user settings, and back. Loading resolves
  // the object references, so a pattern read back matches as it did when
  // it was posted.
  bool SavePrefs(const Request& request);
  void LoadPrefs(const Request& request);
  // Reads the posted search form; one refusal per unreadable field.
  FieldRefusals GetSearchFields(CgiPost& post);

 private:
  void ReadPostedAccess(CgiPost& post, FieldRefusals& refusals);
  void ReadPostedNetwork(CgiPost& post, FieldRefusals& refusals, bool target);
  void ReadPostedPorts(CgiPost& post, FieldRefusals& refusals, bool target);
  void CheckExceptPorts(FieldRefusals& refusals, bool target) const;
};

#endif
