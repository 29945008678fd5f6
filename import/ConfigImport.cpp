/*
 * Stores scanned network and service objects through one shared routine, which an ObjectKind table
 * steers to the parser, lookup, comparison and result arrays of the wanted kind. An object is
 * built as a list, compared with the stored list of the same name unless a new one is asked for,
 * and saved when it differs. Its scanned name and list id then go into parallel arrays, which also
 * keep the same name from being imported twice.
 */
#include "import/ConfigImport.h"

#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"

// What differs between importing a network object and a service object.
struct ConfigImport::ObjectKind {
  const cpStringArray& (ACLImport::*scanned)() const;
  Result (*lookup)(int& id, const std::string& name);
  bool (ACLImport::*parse)(ACLList& object, std::string& error, const cpBuffer& text, const std::string& group);
  int type;
  bool (*equal)(const AppList& a, const AppList& b);
  // Pointers to members rather than to arrays, so that one constant table serves each
  // ConfigImport; DoImportObject applies them to its own object.
  cpStringArray ConfigImport::*names;
  cpNumberArray ConfigImport::*ids;
};

const ConfigImport::ObjectKind ConfigImport::kNetworkKind = {
    &ACLImport::GetNetworks,           LookupNetwork, &ACLImport::ImportNetwork, ACLListNetwork,
    &ConfigImport::EqualNetworks,      &ConfigImport::mNetworkNames, &ConfigImport::mNetworkIDs,
};
const ConfigImport::ObjectKind ConfigImport::kServiceKind = {
    &ACLImport::GetServices,           LookupService, &ACLImport::ImportService, ACLListService,
    &ConfigImport::EqualServices,      &ConfigImport::mServiceNames, &ConfigImport::mServiceIDs,
};

namespace {

bool SameService(const ACLEntry& a, const ACLEntry& b) {
  return a.mAccess == b.mAccess && a.mProtocol == b.mProtocol && a.mSourcePort1 == b.mSourcePort1 &&
         a.mSourcePort2 == b.mSourcePort2;
}

// Every entry of from has a match in among.
template <typename Match>
bool Covered(const AppList& from, const AppList& among, Match match) {
  // An empty from passes against whatever list it is compared with, so one direction alone does
  // not prove equality.
  for (const ACLEntry* entry = from.GetList(); entry != nullptr; entry = entry->Next())
    if (!match(among, *entry)) return false;
  return true;
}

bool HasSameService(const AppList& list, const ACLEntry& probe) {
  for (const ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next())
    if (SameService(*entry, probe)) return true;
  return false;
}

// Wraps the member call in the (list, entry) form that Covered expects of its match.
bool HasNetwork(const AppList& list, const ACLEntry& probe) { return list.HasNetworkEntry(probe); }

}  // namespace

ConfigImport::ConfigImport() {}
ConfigImport::~ConfigImport() {}

bool ConfigImport::EqualNetworks(const AppList& a, const AppList& b) {
  return Covered(a, b, HasNetwork) && Covered(b, a, HasNetwork);
}

// Ports 80, 80, 443 equal 443, 80. Port 80 alone against 80, 443 passes the first check and fails
// the second, where 443 has no match.
bool ConfigImport::EqualServices(const AppList& a, const AppList& b) {
  return Covered(a, b, HasSameService) && Covered(b, a, HasSameService);
}

bool ConfigImport::DoImportNetwork(bool& changed, const cpBuffer& text, unsigned int index, bool asNew,
                                   std::string name, ACLList* object) {
  return DoImportObject(kNetworkKind, changed, text, index, asNew, name, object);
}

bool ConfigImport::DoImportService(bool& changed, const cpBuffer& text, unsigned int index, bool asNew,
                                   std::string name, ACLList* object) {
  return DoImportObject(kServiceKind, changed, text, index, asNew, name, object);
}

bool ConfigImport::DoImportObject(const ObjectKind& kind, bool& changed, const cpBuffer& text, unsigned int index,
                                  bool asNew, const std::string& name, ACLList* object) {
  changed = false;
  const cpStringArray& scannedNames = (this->*kind.scanned)();
  uint32_t found = 0;
  std::string scanned;
  // A given object is identified by its comment, which must be among the scanned names; otherwise
  // nothing is stored.
  if (object != nullptr) {
    scanned = object->GetComment();
    if (!scannedNames.FindString(found, scanned.c_str())) return false;
  } else if (index < scannedNames.size()) {
    scanned = scannedNames.Get(index);
  }
  cpStringArray& names = this->*kind.names;
  cpNumberArray& ids = this->*kind.ids;
  // A repeat succeeds with changed still false, whatever name or asNew says; the caller finds the
  // id from the first import in the arrays.
  if (names.FindString(found, scanned.c_str())) return true;
  int target = 0;
  // Id 0 stands for a new list, so a failed lookup must not leave another value behind.
  if (!asNew && !kind.lookup(target, scanned).IsOk()) target = 0;
  AppList list;
  if (!BuildObject(kind, list, text, scanned, object)) return false;
  // Type and id are set after the build, so that they override whatever the copy or the parser
  // left there.
  list.SetListType(kind.type);
  list.SetID(target);
  AppList stored;
  if (target > 0 && stored.LoadNormal(target).IsOk()) {
    if (kind.equal(list, stored)) {
      ids.Push(target);
      names.push_back(scanned);
      return true;
    }
    // Replaces the version just compared; a newer one stored meanwhile wins.
    list.SetTime(stored.GetTime());
  }
  // Only the stored list takes the caller's name; the arrays below keep the scanned one, by which
  // access lists refer to the object.
  list.SetComment(asNew ? name : scanned);
  if (!SaveACL(list, kEventImport, "").IsOk()) return false;
  changed = true;
  // The id is read after the save, because a new list goes into it with id 0. Both arrays grow
  // together, or positions would no longer match.
  ids.Push(list.ID());
  names.push_back(scanned);
  return true;
}

bool ConfigImport::BuildObject(const ObjectKind& kind, AppList& list, const cpBuffer& text, const std::string& scanned,
                               ACLList* object) {
  if (object != nullptr) return list.CopyList(*object);
  std::string message;
  return (this->*kind.parse)(list, message, text, scanned);
}
