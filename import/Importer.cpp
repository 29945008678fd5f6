#include "import/Importer.h"

#include "acl/ACLUnroll.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "records/AppList.h"
#include "records/DBNameHooks.h"
#include "records/ListEditRules.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"

bool Importer::ScanFound(const std::string& remoteName) const {
  const cpStringArray& lists = GetLists();
  for (uint32_t i = 0; i < lists.size(); ++i) {
    if (remoteName == lists.Get(i)) return true;
  }
  return false;
}

// Names the lists the scan found, so a mistyped or renamed list can be
// put right from the message alone. One line: it goes to logs.
std::string Importer::NotFoundMessage(const std::string& remoteName) const {
  std::string message = "Access list \"" + remoteName + "\" was not found in the text. It holds these access-lists: ";
  const cpStringArray& lists = GetLists();
  for (uint32_t i = 0; i < lists.size(); ++i) {
    if (i > 0) message += ", ";
    message += lists.Get(i);
  }
  return message;
}

namespace {

// The first network or service object that an entry names and the list does
// not hold, as "Entry 2 names the service object 7"; empty when it holds
// them all. Such an entry would be expanded into nothing.
std::string MissingObject(AppList& list) {
  unsigned long number = 1;
  for (const ACLEntry* e = list.GetList(); e != nullptr; e = e->Next(), ++number) {
    const struct {
      bool named;
      unsigned int id;
      bool network;
    } refs[] = {{e->mSourceIsNetwork, e->mSourceNetworkID, true},
                {e->mTargetIsNetwork, e->mTargetNetworkID, true},
                {e->mSourceIsService, e->mSourceServiceID, false},
                {e->mTargetIsService, e->mTargetServiceID, false}};
    for (const auto& ref : refs) {
      if (!ref.named) continue;
      if ((ref.network ? list.GetNetworkByID(ref.id, false) : list.GetServiceByID(ref.id, false)) != nullptr) continue;
      return "Entry " + std::to_string(number) + " names the " + (ref.network ? "network" : "service") + " object " +
             std::to_string(ref.id);
    }
  }
  return "";
}

}  // namespace

bool Importer::Parse(AppList& imported, const cpBuffer& text, const std::string& remoteName, bool tracking) {
  mLastParse.clear();
  // Some readers answer a name they do not find with an empty list, which
  // would empty or replace the stored one. A text never scanned has no
  // names, and its parse says why it cannot be read. For a tracker the name
  // missing from a configuration that holds other lists means the list was
  // removed on the device: the stored copy follows it and becomes empty.
  if (!GetLists().empty() && !ScanFound(remoteName)) {
    imported.clear();
    if (tracking) return true;
    mLastParse = NotFoundMessage(remoteName);
    return false;
  }
  DBNameHooks hooks;
  if (!ImportList(imported, mLastParse, text, remoteName, /*keepRemarks=*/true, /*second=*/false, &hooks)) return false;
  // Imports expand the objects the text holds; a rule naming one it does not
  // hold would be left out unsaid, and a deny left out permits.
  const std::string missing = MissingObject(imported);
  if (missing.empty()) return true;
  mLastParse = missing + ", which the text does not hold: the list is not imported";
  return false;
}

Result Importer::LoadTarget(AppList& stored, int listId, const std::string& newName, bool withEntries) {
  if (listId <= 0) {
    stored.SetComment(newName);
    return Result::Ok();
  }
  if (withEntries) return stored.LoadNormal(listId);
  // Entries about to be replaced are never read: the save reads the stored
  // version once more for its log, so a large list would be held three times.
  Result loaded = stored.LoadLight(listId, /*includeDeleted=*/false);
  if (loaded.IsOk()) stored.SetDataLoaded(true);
  return loaded;
}

Result Importer::ImportSingleAccessList(bool replace, int listId, const std::string& remoteName, const cpBuffer& text,
                                        bool tracking, const std::string& newName) {
  cpLog(7, "ImportTextAccessList %d from %s", listId, remoteName.c_str());
  AppList imported;
  // A list the reader could not read is never stored, tracked or not: the
  // stored copy would lose its rules and the next deployment would push the
  // loss to the device.
  mParseFailed = !Parse(imported, text, remoteName, tracking);
  if (mParseFailed) {
    cpLog(7, "Import failed: %s", mLastParse.c_str());
    cpLog(7, "import fail");
    return Result::Refused(mLastParse);
  }
  // Imports never bring object references into the stored list.
  UnrollNetworks(imported, /*onlyForExcepts=*/false, /*keepObjects=*/false);
  UnrollServices(imported, /*onlyForExcepts=*/false, /*alsoWhenTargetRestricted=*/false, /*keepObjects=*/false);
  if (listId <= 0) tracking = false;  // a new list is never compared
  AppList stored;
  Result loaded = LoadTarget(stored, listId, newName, /*withEntries=*/!replace || tracking);
  if (!loaded.IsOk()) return loaded;
  if (replace) {
    if (tracking && stored.EqualLists(&imported)) {
      cpLog(7, "Imported ACL is unchanged; not saving");
      return Result::Ok();
    }
    stored.clear();
  }
  stored.PushMoved(imported);
  // A file names sub-lists by id: one that comes back to this list would
  // make it include itself, which no edit may do.
  const std::string cycle = StoredSublistCycleMessage(stored);
  if (!cycle.empty()) {
    cpLog(7, "import fail");
    return Result::Refused(cycle);
  }
  mMesg += mLastParse;
  cpLog(7, "gotlist SaveACL %s", stored.GetComment());
  Result saved = SaveACL(stored, kEventImport, "");
  cpLog(7, saved.IsOk() ? "import success" : "import fail");
  return saved;
}
