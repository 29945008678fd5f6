/*
 * Answers three kinds of list name lookup through one helper; they differ only in the list type
 * they pass.
 */
#include "records/DBNameHooks.h"

#include <string>

#include "acl/ACLList.h"
#include "records/ListLookup.h"

namespace {

Result LookupKind(int type, const char* name, unsigned int& id) {
  if (name == nullptr) return Result::NotFound("List name missing");
  int stored = 0;
  Result found = LookupListType(stored, type, name);
  // Copied out only on success, so a missing name or a failed lookup leaves the caller's id
  // untouched.
  if (found.IsOk()) id = static_cast<unsigned int>(stored);
  return found;
}

}  // namespace

Result DBNameHooks::LookupSublist(const char* name, unsigned int& id) { return LookupKind(ACLListACL, name, id); }

Result DBNameHooks::LookupNetwork(const char* name, unsigned int& id) { return LookupKind(ACLListNetwork, name, id); }

Result DBNameHooks::LookupService(const char* name, unsigned int& id) { return LookupKind(ACLListService, name, id); }
