/*
 * Finds stored lists by name, fills a list with the sub-lists and objects it names, and reads
 * tables of lists and trackers. LoadACLDependents and AddDependent call each other: one walks the
 * entries, the other loads what an entry names and descends into a new sub-list. The copies land
 * in the root's own three collections, once for each kind and id, which is also what ends the
 * walk. Dropping expired entries works over those collections, so it comes after the loading.
 */
#include "records/ListLookup.h"

#include <cctype>

#include "base/FieldCrypt.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBSearch.h"
#include "records/AppList.h"
#include "records/Notify.h"

namespace {

bool IsIdentifier(const std::string& name) {
  if (name.empty() || isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!isalnum(c) && c != '_') return false;
  return true;
}

// Names a caller passes as SQL text: refused before they reach the server.
Result CheckNames(const std::string& table, const std::string& column) {
  // The table must be a known one, while the column is judged by its form alone, so a well-formed
  // name of no column passes here and fails only in the query.
  if (IsKnownTable(table) && IsIdentifier(column)) return Result::Ok();
  return Result::Refused("Unknown table or column " + table + "." + column);
}

// The reference kinds of an entry, in the order they are visited.
enum RefKind { kRefSublist, kRefNetwork, kRefService };

struct Reference {
  RefKind kind;
  bool present;
  unsigned int id;
};

// Loads one referenced list into the root at one level; false when the
// referenced list could not be loaded.
bool AddDependent(AppList& root, const Reference& ref) {
  ACLList* (ACLList::*find)(unsigned int, bool) =
      ref.kind == kRefSublist ? &ACLList::GetSublistByID
                              : (ref.kind == kRefNetwork ? &ACLList::GetNetworkByID : &ACLList::GetServiceByID);
  // A list already held, or the root itself, counts as loaded. This keeps shared lists single and
  // ends loops: if list 1 includes 2 and 2 includes 1, the walk of 2 stops here.
  if ((root.*find)(ref.id, false) != nullptr || (ref.kind == kRefSublist && ref.id == root.GetID())) return true;
  const int id = static_cast<int>(ref.id);
  AppList loaded;
  Result read = ref.kind == kRefSublist ? loaded.LoadNormal(id) : loaded.LoadSimple(id, false);
  if (read.IsOk() && ref.kind == kRefNetwork) read = root.OverrideNetwork(loaded);
  if (!read.IsOk()) return false;
  // Asked for only after the load succeeded, so a list that cannot be read leaves no empty place
  // in the root.
  ACLList* copy = (root.*find)(ref.id, true);
  if (copy == nullptr || !copy->CopyList(loaded)) return false;
  // The root takes over the newest time among what it loads: a root at 100 with a sub-list at 150
  // becomes 150.
  if (loaded.GetTime() > root.GetTime()) root.SetTime(loaded.GetTime());
  // A sub-list without its own sub-lists and objects would not be whole.
  if (ref.kind == kRefSublist) LoadACLDependents(root, copy);
  return true;
}

const char kIndexColumns[] = "id, mName, mNeedApproval";

// The lists of one type that are not deleted: what the index of lists by
// type and name holds.
std::string TypeCondition(int type) { return "deleted='0' AND mListType=" + std::to_string(type); }

struct ListRowsQuery {
  std::string columns;
  std::string where;
  unsigned count;
  unsigned offset;
};

// By name; the id settles equal names, so pages of a name-sorted index
// neither repeat nor skip a list.
Result SelectListRows(cpStringTable& out, const ListRowsQuery& query) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseConnObj()->Select(out, "lists", query.columns, query.where, "LOWER(mName), id", query.count,
                                   query.offset);
}

}  // namespace

// Writes id only on success, so the caller's value survives a failed lookup. A name that is not
// found gets its own message; other errors come back unchanged, so a caller can tell the two
// apart.
Result LookupListType(int& id, int type, const std::string& name) {
  Result found = DatabaseConnect();
  if (!found.IsOk()) return found;
  std::string where = "mName='" + std::string(EscapeField(name)) + "' and mListType='" + std::to_string(type) +
                      "' AND deleted='0'";
  int stored = 0;
  found = DatabaseConnObj()->LookupValue("lists", "id", where, stored);
  if (found.GetCode() == Result::Code::kNotFound) return Result::NotFound("List " + name + " not found");
  if (found.IsOk()) id = stored;
  return found;
}

Result LookupList(int& id, const std::string& name) { return LookupListType(id, ACLListACL, name); }

Result LookupNetwork(int& id, const std::string& name) { return LookupListType(id, ACLListNetwork, name); }

Result LookupService(int& id, const std::string& name) { return LookupListType(id, ACLListService, name); }

Result LoadNetwork(AppList& list, const std::string& name) {
  Result found = DatabaseConnect();
  if (!found.IsOk()) return found;
  int id = 0;
  std::string where = "deleted='0' AND mName='" + std::string(EscapeField(name)) + "'";
  found = DatabaseConnObj()->LookupValue("lists", "id", where, id);
  if (found.GetCode() == Result::Code::kNotFound) {
    cpDebug("network by name %s not found", name.c_str());
    return Result::NotFound("Network " + name + " not found");
  }
  if (!found.IsOk()) return found;
  return list.LoadSimple(id, false);
}

// Walks sub when given, else the root, but stores whatever it loads in the root. Nested sub-lists
// thus lie side by side there instead of hanging below one another.
void LoadACLDependents(AppList& root, ACLList* sub) {
  ACLList& walked = sub != nullptr ? *sub : root;
  NotifyLog(7, kNotifyNone, "LoadACLDependents of %u", walked.GetID());
  for (ACLEntry* entry = walked.GetList(); entry != nullptr; entry = entry->Next()) {
    const Reference refs[] = {{kRefSublist, entry->mHasSublist, entry->mSublistID},
                              {kRefNetwork, entry->mSourceIsNetwork, entry->mSourceNetworkID},
                              {kRefNetwork, entry->mTargetIsNetwork, entry->mTargetNetworkID},
                              {kRefService, entry->mSourceIsService, entry->mSourceServiceID},
                              {kRefService, entry->mTargetIsService, entry->mTargetServiceID}};
    // The first reference that cannot be loaded ends the work on this entry: its later references
    // are not tried. The entry itself stays in the list, and the walk goes on with the next one.
    for (const Reference& ref : refs) {
      if (!ref.present || AddDependent(root, ref)) continue;
      NotifyLog(7, kNotifyNone, "Skipping entry in list %u", walked.GetID());
      break;
    }
  }
  NotifyLog(7, kNotifyNone, "LoadACLDependents of %u return", walked.GetID());
}

void LoadDependentsAsStored(AppList& root) {
  // Emptied first, because AddDependent passes over ids that the root already holds and would keep
  // those copies instead of reading the stored state.
  for (cpPtrArray* named : {&root.Sublists(), &root.Networks(), &root.Services()}) named->clear();
  LoadACLDependents(root, nullptr);
}

Result CountDevices(unsigned int& count) {
  Result counted = DatabaseConnect();
  if (!counted.IsOk()) return counted;
  cpStringTable rows;
  counted = DatabaseConnObj()->Select(rows, "devices", "id", "", "", 0, 0);
  if (counted.IsOk()) count = rows.Height();
  return counted;
}

// Joins the figures into one text to compare: three lists, highest id 9, newest time 500 and one
// deleted begin the stamp with 3/9/500/1/. The slash keeps 1 and 23 apart from 12 and 3. After a
// failure the stamp may hold the first table's part alone, so it counts only with a good result.
Result LoadChangeStamp(std::string& stamp) {
  Result read = DatabaseConnect();
  stamp.clear();
  // Counts see removals, the highest id an addition after a removal, the
  // newest time a change in place; deleted lists stay as rows.
  const char* const kQueries[][2] = {{"lists", "count(*), max(id), max(mMTime), sum(deleted)"},
                                     {"devices", "count(*), max(id), max(mMTime)"}};
  for (const auto& query : kQueries) {
    cpStringTable row;
    if (read.IsOk()) read = DatabaseConnObj()->Select(row, query[0], query[1], "", "", 0, 0);
    if (!read.IsOk()) return read;
    for (uint32_t column = 0; column < row.Width(); ++column) {
      const char* value = row.Get(column, 0);
      stamp += std::string(value != nullptr ? value : "") + "/";
    }
  }
  return read;
}

// A device takes precedence over a tracker: device 4 with tracker 9 reads the trackers of device
// 4. With neither above 0 all trackers come back, and only then is an order set.
Result LoadTrackerTable(cpStringTable& out, int tracker, int device) {
  Result loaded = DatabaseConnect();
  if (!loaded.IsOk()) return loaded;
  // PostgreSQL takes an output name only bare in ORDER BY, so the sort
  // repeats the list-name expression instead of naming ListName.
  const std::string listName = "(SELECT mName FROM lists where id=mList)";
  std::string where;
  std::string order;
  if (device > 0)
    where = "mDevice=" + std::to_string(device);
  else if (tracker > 0)
    where = "id=" + std::to_string(tracker);
  else
    order = "CASESORT(" + listName + ")";
  const std::string columns =
      "id, mDevice, mList, mRemoteList, " + listName + " as ListName, (SELECT mName FROM devices where id=mDevice)";
  loaded = DatabaseConnObj()->Select(out, "trackers", columns, where, order, 0, 0);
  if (loaded.IsOk()) return loaded;
  NotifyLog(7, kNotifyNone, "could not load tracker info");
  return Result::Failed("Could not load tracker info from database: " + loaded.Message());
}

// Type -1 stands for every type; the rows are then mixed and carry mListType as a fourth column.
// The first three columns keep their places either way.
Result LoadACLTableType(cpStringTable& out, int type, bool includeDeleted) {
  cpStringArray parts;
  if (!includeDeleted) parts.PushCopy("deleted='0'");
  if (type != -1) parts.PushCopy("mListType=" + std::to_string(type));
  std::string where;
  parts.Join(where, " AND ");
  std::string columns = type == -1 ? "id, mName, mNeedApproval, mListType" : "id, mName, mNeedApproval";
  Result loaded = SelectListRows(out, {columns, where, 0, 0});
  if (!loaded.IsOk()) NotifyLog(3, kNotifyNone, "Unable to load list table");
  return loaded;
}

// Reads a kept figure from list_counts instead of counting rows. A type without a row there has 0
// lists; a failed read leaves count as it was.
Result CountListsOfType(int& count, int type) {
  Result counted = DatabaseConnect();
  if (!counted.IsOk()) return counted;
  cpStringTable rows;
  counted = DatabaseConnObj()->Select(rows, "list_counts", "mCount", "mListType=" + std::to_string(type), "", 0, 0);
  if (counted.IsOk()) count = rows.Height() > 0 ? rows.toi(0, 0) : 0;
  return counted;
}

Result LoadListsOfTypePage(cpStringTable& out, int type, unsigned count, unsigned offset) {
  return SelectListRows(out, {kIndexColumns, TypeCondition(type), count, offset});
}

Result LoadListsOfTypeMatching(cpStringTable& out, int type, const std::string& search) {
  std::string where = TypeCondition(type);
  // Without a pattern the search narrows nothing and all undeleted lists of the type come back.
  // The pattern is compared with the lower-case name, so its letters must be lower case to match.
  if (std::optional<std::string> pattern = SearchCandidatesPattern(search))
    where += " AND LOWER(mName) LIKE '" + std::string(EscapeField(*pattern)) + "'";
  return SelectListRows(out, {kIndexColumns, where, 0, 0});
}

Result LoadListsOfTypeAmong(cpStringTable& out, int type, const std::vector<int>& ids) {
  out.clear();
  // An empty IN () is not valid SQL in PostgreSQL, so no ids give an empty table without a query.
  if (ids.empty()) return Result::Ok();
  std::string among;
  for (const int id : ids) among += (among.empty() ? "" : ",") + std::to_string(id);
  return SelectListRows(out, {kIndexColumns, TypeCondition(type) + " AND id IN (" + among + ")", 0, 0});
}

Result LoadACLTable(cpStringTable& out, bool allTypes, bool includeDeleted) {
  return LoadACLTableType(out, allTypes ? -1 : ACLListACL, includeDeleted);
}

Result LoadNetworkTable(cpStringTable& out) { return LoadACLTableType(out, ACLListNetwork, false); }

Result LoadServiceTable(cpStringTable& out) { return LoadACLTableType(out, ACLListService, false); }

Result LoadDistinctValuesForField(const std::string& table, const std::string& column, cpStringTable& out) {
  // Both names become part of the SQL as they are, since quoting meant for values does not fit
  // them; hence the check before anything else.
  Result loaded = CheckNames(table, column);
  if (loaded.IsOk()) loaded = DatabaseConnect();
  if (loaded.IsOk()) loaded = DatabaseConnObj()->Select(out, table, "DISTINCT " + column, "", "", 0, 0);
  if (loaded.IsOk()) out.RemoveIfEmpty();
  return loaded;
}

// One pass over the root's sub-lists reaches nested ones too, because the loader keeps them all in
// the root. Run before the dependents are loaded, it would cover the root's entries alone.
void DropExpiredEntries(ACLList& root) {
  root.RemoveExpired(nullptr);
  cpPtrArray& sublists = root.Sublists();
  for (uint32_t i = 0; i < sublists.size(); ++i) static_cast<ACLList*>(sublists.Get(i))->RemoveExpired(nullptr);
  DropExpiredObjectMembers(root);
}

// Goes over the held network and service objects only; the entries of the root and its sub-lists
// are not visited.
void DropExpiredObjectMembers(ACLList& root) {
  for (cpPtrArray* used : {&root.Networks(), &root.Services()}) {
    for (uint32_t i = 0; i < used->size(); ++i) static_cast<ACLList*>(used->Get(i))->RemoveExpired(nullptr);
  }
}
