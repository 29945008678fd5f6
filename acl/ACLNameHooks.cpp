/*
 * Builds the same not-found Result for all three lookups, quoting the name as in "List web not
 * found", or "List name missing" for a null pointer.
 */
#include "acl/ACLNameHooks.h"

#include <string>

namespace {

Result Unknown(const char* name) {
  return Result::NotFound(name != nullptr ? "List " + std::string(name) + " not found" : "List name missing");
}

}  // namespace

Result BlankNameHooks::LookupSublist(const char* name, unsigned int&) { return Unknown(name); }

Result BlankNameHooks::LookupNetwork(const char* name, unsigned int&) { return Unknown(name); }

Result BlankNameHooks::LookupService(const char* name, unsigned int&) { return Unknown(name); }
