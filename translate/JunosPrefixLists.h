#ifndef VANTREL_TRANSLATE_JUNOSPREFIXLISTS_H
#define VANTREL_TRANSLATE_JUNOSPREFIXLISTS_H

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acl/ACLList.h"

// Reads the items of one prefix list's body into prefixes, one source
// address and prefix length per entry. An item that is not a numeric
// prefix stops the reading: the answer is false and badItem names it.
bool ReadPrefixListItems(const std::string& body, ACLList& prefixes, std::string& badItem);

// Every prefix list of a configuration read once, for the conversion of any
// number of its filters. The readable ones are numbered from 1 in text
// order, as network objects; an unreadable one leaves a message instead.
class JunosPrefixLists {
 public:
  explicit JunosPrefixLists(const std::vector<std::pair<std::string, std::string>>& namesAndBodies);
  JunosPrefixLists(const JunosPrefixLists&) = delete;
  JunosPrefixLists& operator=(const JunosPrefixLists&) = delete;

  // The first readable prefix list of that name, null when there is none.
  const ACLList* Find(const std::string& name) const;
  // One line for each unreadable prefix list, in text order.
  const std::vector<std::string>& Messages() const { return mMessages; }

 private:
  std::vector<std::unique_ptr<ACLList>> mLists;
  std::unordered_map<std::string, const ACLList*> mByName;
  std::vector<std::string> mMessages;
};

#endif
