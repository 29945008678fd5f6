#ifndef VANTREL_RECORDS_OWNLIST_H
#define VANTREL_RECORDS_OWNLIST_H

#include <string>

#include "base/Result.h"

class cpStringTable;

// The lists that devices, interfaces and groups own: each record creates an
// empty list of its kind on its first save, names it after itself on every
// save, and on delete takes its local network overrides with it.

// Saves a new empty list of the kind (event "List Created"); id gets its id.
Result CreateOwnList(int kind, int& id);

// Names the list prefix + " " + name + " ACL". A failed rename is only
// logged: the record is saved. After the commit the caller tells the status
// daemon to drop its copy (UncacheACL), so it never reloads the old row.
void RenameOwnList(int listId, const char* prefix, const std::string& name);

// Deletes the local lists of a device's or interface's override rows as the
// loader gives them (local id first) with DeleteNetwork; the first failure
// stops and is the answer.
Result DeleteLocalOverrides(Result (*load)(cpStringTable& rows, int owner), int owner);

#endif
