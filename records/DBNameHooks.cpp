#include "records/DBNameHooks.h"

#include <string>

#include "acl/ACLList.h"
#include "records/ListLookup.h"

namespace {

bool LookupKind(int type, const char* name, unsigned int& id) {
  int found = 0;
  if (name == nullptr || !LookupListType(found, type, name).IsOk()) return false;
  id = static_cast<unsigned int>(found);
  return true;
}

}  // namespace

bool DBNameHooks::LookupSublist(const char* name, unsigned int& id) { return LookupKind(ACLListACL, name, id); }

bool DBNameHooks::LookupNetwork(const char* name, unsigned int& id) { return LookupKind(ACLListNetwork, name, id); }

bool DBNameHooks::LookupService(const char* name, unsigned int& id) { return LookupKind(ACLListService, name, id); }
