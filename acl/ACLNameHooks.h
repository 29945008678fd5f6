#ifndef VANTREL_ACL_ACLNAMEHOOKS_H
#define VANTREL_ACL_ACLNAMEHOOKS_H

// Turns the names of sub-lists, network objects and service objects found in
// a device configuration into the ids of stored lists, so that the ACL model
// and the translators stay free of the database. Each lookup answers true and
// stores the id when a stored object of that kind and name exists.
class ACLNameHooks {
 public:
  virtual ~ACLNameHooks() {}
  virtual bool LookupSublist(const char* name, unsigned int& id) = 0;
  virtual bool LookupNetwork(const char* name, unsigned int& id) = 0;
  virtual bool LookupService(const char* name, unsigned int& id) = 0;
};

// Knows no names: every lookup answers false and leaves the id alone.
class BlankNameHooks : public ACLNameHooks {
 public:
  BlankNameHooks() {}
  ~BlankNameHooks() override {}
  bool LookupSublist(const char* name, unsigned int& id) override;
  bool LookupNetwork(const char* name, unsigned int& id) override;
  bool LookupService(const char* name, unsigned int& id) override;
};

#endif
