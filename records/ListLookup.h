#ifndef VANTREL_RECORDS_LISTLOOKUP_H
#define VANTREL_RECORDS_LISTLOOKUP_H

#include <string>
#include <vector>

#include "base/Result.h"

class ACLList;
class AppList;
class cpStringTable;

// Questions that pages, importers and records ask about stored lists (the
// search patterns and row counts are in db/DBSearch.h). Names
// are quoted into the conditions with EscapeField; table and column names
// that callers pass must be tables of the system's schema and plain
// identifiers, or the call fails without reaching the server.

// The id of the list of that name and type that is not deleted; id is left
// alone when there is none (not found).
Result LookupListType(int& id, int type, const std::string& name);
Result LookupList(int& id, const std::string& name);
Result LookupNetwork(int& id, const std::string& name);
Result LookupService(int& id, const std::string& name);

// Loads the list of that name, whatever its type.
Result LoadNetwork(AppList& list, const std::string& name);

// Flattens into root every sub-list, network and service reachable from the
// entries of sub (of root when sub is null), each once; networks that root's
// device or interface overrides hold the local copy. Lists that cannot be
// loaded are skipped. Root's time becomes the latest among them.
void LoadACLDependents(AppList& root, ACLList* sub);
// The same for a list as its store was read: the copies of the lists its
// entries name that a store keeps may be old, and LoadACLDependents would
// keep them, so they are dropped first and root holds each list as it is
// stored now, as a deployment reads it.
void LoadDependentsAsStored(AppList& root);
// Takes every entry whose expiry has passed out of root and out of the
// lists and objects it holds (as LoadACLDependents flattens them): such an
// entry is in effect nowhere, also while the expiry pass has yet to take it
// out of its stored list.
void DropExpiredEntries(ACLList& root);
// The same for the network and service objects root holds alone: their
// members are no entries a reader numbers, so a reader that keeps the
// positions of the rules (and passes over their expired ones itself) sees
// the objects as a deployment applies them.
void DropExpiredObjectMembers(ACLList& root);

Result CountDevices(unsigned int& count);
// A text that changes whenever a list (networks, services, every other list)
// or a device is added, changed or removed: a reader holding a copy of them
// compares it to know when to load them again.
Result LoadChangeStamp(std::string& stamp);

// Rows of trackers: by device when device > 0, else by tracker id when
// tracker > 0, else all of them sorted by list name.
Result LoadTrackerTable(cpStringTable& out, int tracker, int device);
// Rows (id, name, approval flag[, type when type is -1]) sorted by name.
Result LoadACLTableType(cpStringTable& out, int type, bool includeDeleted);
Result LoadACLTable(cpStringTable& out, bool allTypes, bool includeDeleted);
// For an index page, whose cost must follow what it shows: how many lists
// of the type are not deleted, and one page of them (rows as
// LoadACLTableType's, in its order); count 0 reads to the end.
Result CountListsOfType(int& count, int type);
Result LoadListsOfTypePage(cpStringTable& out, int type, unsigned count, unsigned offset);
// The lists of the type whose names the search (a pattern as the index
// pages take it) may match, in LoadACLTableType's rows and order: at least
// every match, so the caller filters exactly. A search the database cannot
// follow reads every list of the type.
Result LoadListsOfTypeMatching(cpStringTable& out, int type, const std::string& search);
// The lists of the type among ids (in LoadACLTableType's rows and order):
// those of them a page that names lists by id may act on, read without
// reading the others.
Result LoadListsOfTypeAmong(cpStringTable& out, int type, const std::vector<int>& ids);
Result LoadNetworkTable(cpStringTable& out);
Result LoadServiceTable(cpStringTable& out);
// The non-empty distinct values of a column, for a filter menu.
Result LoadDistinctValuesForField(const std::string& table, const std::string& column, cpStringTable& out);

#endif
