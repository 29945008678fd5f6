#ifndef VANTREL_RECORDS_DBNAMEHOOKS_H
#define VANTREL_RECORDS_DBNAMEHOOKS_H

#include "acl/ACLNameHooks.h"

// Name lookups over the lists table for an import run: a sub-list name finds
// an ACL, a network name a network, a service name a service, none of them
// deleted. Holds no state.
class DBNameHooks : public ACLNameHooks {
 public:
  DBNameHooks() {}
  ~DBNameHooks() override {}
  Result LookupSublist(const char* name, unsigned int& id) override;
  Result LookupNetwork(const char* name, unsigned int& id) override;
  Result LookupService(const char* name, unsigned int& id) override;
};

#endif
