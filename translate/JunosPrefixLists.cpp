/*
 * Parses each prefix-list body into its own list and indexes the readable ones by name. A body
 * with a bad item leaves only a message. mLists owns the lists, so a pointer from Find lasts only
 * as long as this object.
 */
#include "translate/JunosPrefixLists.h"

#include "acl/acltext.h"
#include "translate/JunosStatements.h"

using namespace junos;

bool ReadPrefixListItems(const std::string& body, ACLList& prefixes, std::string& badItem) {
  Statements items;
  SplitStatements(items, SemicolonsToBlocks(body));
  for (const Statement& item : items) {
    if (item.header.empty()) continue;
    // The entry is pushed before its text is parsed, so after a failure prefixes still holds it.
    ACLEntry* entry = new ACLEntry;
    prefixes.Push(entry);
    int prefix = 0;
    if (!ACLTextToAddressAndMask(item.header.c_str(), entry->mSource, prefix, true)) {
      badItem = item.header;
      return false;
    }
    entry->mSourceCIDR = static_cast<unsigned int>(prefix);
  }
  return true;
}

JunosPrefixLists::JunosPrefixLists(const std::vector<std::pair<std::string, std::string>>& namesAndBodies) {
  for (const auto& nameAndBody : namesAndBodies) {
    std::unique_ptr<ACLList> prefixes(new ACLList);
    std::string badItem;
    if (!ReadPrefixListItems(nameAndBody.second, *prefixes, badItem)) {
      mMessages.push_back("Error parsing network: " + badItem + "\n");
      continue;
    }
    // Only kept lists count: if the second of three is unreadable, the third gets ID 2.
    prefixes->SetID(static_cast<unsigned int>(mLists.size() + 1));
    prefixes->SetListType(ACLListNetwork);
    prefixes->SetComment(nameAndBody.first);
    // Found by the name as the list keeps it, as a search of the network objects would.
    mByName.emplace(prefixes->GetComment(), prefixes.get());
    // emplace leaves an earlier list of the same name in place, so a later duplicate is stored and
    // numbered but Find never returns it.
    mLists.push_back(std::move(prefixes));
  }
}

const ACLList* JunosPrefixLists::Find(const std::string& name) const {
  auto found = mByName.find(name);
  return found == mByName.end() ? nullptr : found->second;
}
