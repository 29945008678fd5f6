#ifndef VANTREL_ACL_ACLNAMEHOOKS_H
#define VANTREL_ACL_ACLNAMEHOOKS_H

#include "base/Result.h"

// Turns the names of sub-lists, network objects and service objects found in
// a device configuration into the ids of stored lists, so that the ACL model
// and the translators stay free of the database. Each lookup stores the id
// when a stored object of that kind and name exists; otherwise it leaves the
// id alone and answers not found, or the failure that kept it from looking.
class ACLNameHooks {
 public:
  virtual ~ACLNameHooks() {}
  virtual Result LookupSublist(const char* name, unsigned int& id) = 0;
  virtual Result LookupNetwork(const char* name, unsigned int& id) = 0;
  virtual Result LookupService(const char* name, unsigned int& id) = 0;
};

// Knows no names: every lookup answers not found and leaves the id alone.
class BlankNameHooks : public ACLNameHooks {
 public:
  BlankNameHooks() {}
  ~BlankNameHooks() override {}
  Result LookupSublist(const char* name, unsigned int& id) override;
  Result LookupNetwork(const char* name, unsigned int& id) override;
  Result LookupService(const char* name, unsigned int& id) override;
};

#endif
