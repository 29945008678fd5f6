#include "acl/ACLNameHooks.h"

bool BlankNameHooks::LookupSublist(const char*, unsigned int&) { return false; }

bool BlankNameHooks::LookupNetwork(const char*, unsigned int&) { return false; }

bool BlankNameHooks::LookupService(const char*, unsigned int&) { return false; }
