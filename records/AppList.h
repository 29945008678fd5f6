#ifndef VANTREL_RECORDS_APPLIST_H
#define VANTREL_RECORDS_APPLIST_H

#include <optional>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/Result.h"
#include "base/cpStringTable.h"
#include "db/Schema.h"

class cpNumberArray;

// Where the owner of a list of each own kind (interface, device, group) is
// found, and the table of the groups that directly contain such an owner.
struct OwnerKind {
  int type;
  const char* table;
  const char* memberships;
};
// Null for the other list types.
const OwnerKind* FindOwnerKind(int type);

// A stored list: one row of the lists table held as an ACLList that the
// generic record tools can also handle as a Schema. The list id is the
// ACLList id (0 for a list not yet stored) and the name is its comment.
class AppList : public ACLList, public Schema {
 public:
  AppList();
  AppList(const AppList& other);
  // Copies entries, objects, time, load state, overrides and the pending
  // event; never the approval flag, deleted mark or import file name.
  AppList& operator=(const AppList& other);
  ~AppList() override {}

  // Inside the status daemon the referenced lists are the daemon's cached
  // copies (owned by the cache, never by array); a network this list
  // overrides is answered by the cached local copy under the global's name.
  ACLList* GetListByID(cpPtrArray& array, unsigned int id, bool create) override;

  // Schema.
  Schema* Clone() override { return new AppList(); }
  void EnumFields(cpStringArray& names) const override;
  Result Save() override;
  std::optional<std::string> SchemaGet(const std::string& name) override;
  Result SchemaSet(const std::string& name, const std::string& value) override;
  Result Load(int id) override;
  using Schema::Load;
  // A deleted list keeps its row and its name, which a new list may take.
  std::string LiveRows() const override { return "deleted='0'"; }
  const char* Table() const override { return "lists"; }
  Result LoadInfoTable(cpStringTable& out) const override;
  void InfoTableHeadings(cpStringArray& out) const override;
  int ID() const override { return static_cast<int>(GetID()); }
  void SetID(int id) override { ACLList::SetID(static_cast<unsigned int>(id)); }
  [[nodiscard]] bool New() override { return ID() == 0; }

  double GetTime() const { return mMTime; }
  void SetTime(double time) { mMTime = time; }
  [[nodiscard]] bool IsDataLoaded() const { return mDataLoaded; }
  void SetDataLoaded(bool loaded) { mDataLoaded = loaded; }
  [[nodiscard]] bool GetNeedApproval() const { return mNeedApproval; }
  void SetNeedApproval(bool need) { mNeedApproval = need; }
  [[nodiscard]] bool GetDeleted() const { return mDeleted; }
  void SetDeleted(bool deleted) { mDeleted = deleted; }
  [[nodiscard]] bool Dirty() const { return mDirty; }
  int PendingEvent() const { return mPendingEvent; }
  const std::string& PendingNote() const { return mPendingNote; }
  // Sets the name when it can be stored whole; otherwise the name is left as
  // it was.
  Result SetName(const std::string& name);
  std::string ImportFilename() const { return mImportFilename; }
  // The name the store itself held when LoadSimple read it, before the name
  // column replaced it: the owner of an own list renames it in that column
  // alone, and the history's diffs lead from one store to the next.
  const std::string& StoreName() const { return mStoreName; }
  // Keeps the last path component; one of 251 characters or more is refused.
  void SetImportFilename(std::string path);

  // Editors record each change and save once, so one save leaves one history
  // row; two different changes become "Multiple Changes".
  void Event(int code, const std::string& note);
  // The pending event becomes this one whatever was pending: a list saved
  // as a copy starts a history of its own.
  void RestartEvent(int code, const std::string& note);
  // Names the state of the entries a page was drawn from: the stored time
  // and the last change made in memory. Positions posted from a page are
  // good only while the list still answers the version that page carried;
  // every Event() makes a version no earlier state of any list had.
  std::string ChangeVersion() const;
  // Names the working copy itself: 0 while it holds no unsaved change since
  // it was read from the database, else the stamp of its first change, kept
  // until the copy is dropped. A page whose version names another copy than
  // the one held now made changes that were thrown away with their copy.
  uint64_t CopyStamp() const { return mCopyStamp; }
  // The copy stamp a version text names; 0 for text that names none.
  static uint64_t CopyStampOf(const std::string& version);
  // The stored time a version text names; 0.0 for text that names none.
  static double TimeOf(const std::string& version);
  // The logins whose changes the copy holds unsaved, in the order of their
  // first change.
  const std::vector<std::string>& PendingAuthors() const { return mPendingAuthors; }
  // Saves the pending event. Unsaved changes of other logins go with it, and
  // the history note names them.
  Result CacheSave();

  // The list as this process holds it, for another process of this program
  // that holds the same lists (the status daemon and its page workers): the
  // stored form and what lives only in memory (unsaved changes, the pending
  // event, the change stamp, overrides).
  Result PackWorkingCopy(std::string& out);
  // Takes over a packed working copy; referenced lists are looked up afresh,
  // as a load does. Refused, the list unchanged, for text that does not read.
  Result UnpackWorkingCopy(const std::string& packed);

  static const char* Title(int kind);
  std::string Title() const;
  // Title(), and for a network override the device or interface holding it.
  std::string LongTitle() const;

  void GetIncludedSublists(cpNumberArray& ids) const;
  // An include entry for each id, at the end.
  Result IncludeSublists(const cpNumberArray& ids);
  // How many include entries of the sub-list were removed.
  size_t ExcludeSublist(int id);
  bool ExcludeListID(int id);  // true when a reference was removed
  // The lists this list's entries reference, overridden networks replaced by
  // their local copies; sorted, without duplicates.
  void CalcDirectDeps(cpNumberArray& ids);
  // CalcDirectDeps in the stored form of the mDependencies column: the ids
  // joined by "," in Base64, empty for none.
  Result DependencyText(std::string& out);
  // Removes the references to lists that were deleted; dropped tells whether
  // there were any. Fails, the list unchanged, when the database cannot be
  // reached or read.
  Result DropDeletedReferences(bool& dropped);
  // Drops expired rules and references to deleted lists, and for an
  // interface, device or group list includes the lists of its owner's device
  // and direct groups and drops those of groups the owner has left. Saves
  // when anything changed (event 11 over 12 over 10). False, the list
  // unchanged, when the database cannot be reached or read.
  Result OldAutoModify();
  // The id at id's place of from in to; none when from does not hold it.
  static std::optional<int> Translate(int id, const cpNumberArray& from, const cpNumberArray& to);
  void TranslateID(const cpNumberArray& from, const cpNumberArray& to);
  // For network and service definitions: an item with the same access and
  // source address and prefix (ports) is already there.
  [[nodiscard]] bool HasNetworkEntry(const ACLEntry& entry) const;
  [[nodiscard]] bool HasServiceEntry(const ACLEntry& entry) const;

  // The owner of an own list: each id already known or -1 on entry.
  Result FillInRelations(int& device, int& iface, int& group) const;
  // Rows (id, name, kind) of every list, deleted ones too.
  static Result LoadNameTable(cpStringTable& out);
  // Names the referenced objects from such a table, creating missing ones.
  void SetupACLNames(const cpStringTable& names);

  // Clears the stored change-approval mark, inside the caller's transaction.
  static Result ClearApprovalMark(int id);
  // Rows (id, name) of the lists a test report can test, by name.
  static Result LoadTestableTable(cpStringTable& out);

  // The four load depths: header only; header and entries; the Schema load
  // (deleted lists too); and the full load that adds an interface list's
  // network overrides.
  // A list that is not there is not found.
  Result LoadLight(int id, bool includeDeleted);
  Result LoadSimple(int id, bool includeDeleted);
  Result LoadNormal(int id);

  // Network overrides of a loaded interface list; an interface's own override
  // wins over its device's.
  int OverrideNetwork(int id) const;
  void OverrideNetwork(cpNumberArray& ids) const;
  Result OverrideNetwork(AppList& network) const;
  [[nodiscard]] bool OverridesLoaded() const { return mOverridesLoaded; }
  const cpStringTable& TargetOverrides() const { return mTargetOverrides; }
  const cpStringTable& DeviceOverrides() const { return mDeviceOverrides; }

 private:
  void CopyRecordState(const AppList& other);
  std::string SaveNote() const;
  // Later stamps of this process come after the given one.
  static void StampsAfter(uint64_t stamp);
  // Includes the lists of the owner's device and groups and drops those of
  // groups it has left; changed tells whether the list changed. Fails when
  // the groups' lists could not be read: then none is dropped, and the wanted
  // ones are included all the same.
  Result ShapeInclusions(int device, int iface, const cpNumberArray& groupLists, bool& changed);
  void IncludeDeviceList(int device, int iface, cpNumberArray& included, cpNumberArray& wanted);
  void LoadOverrides();
  // Every present reference of every entry, in entry order.
  void AppendReferences(cpNumberArray& ids) const;
  // How many entries matched and were removed; a removed rule takes the
  // Except entries directly below it along.
  size_t RemoveEntriesIf(bool (*match)(const ACLEntry& entry, int id), int id);

  double mMTime = 0.0;
  bool mDataLoaded = true;
  bool mNeedApproval = false;
  bool mOverridesLoaded = false;
  cpStringTable mTargetOverrides;
  cpStringTable mDeviceOverrides;
  bool mDeleted = false;
  bool mDirty = false;
  int mPendingEvent = -1;
  std::string mPendingNote;
  uint64_t mChangeStamp = 0;
  uint64_t mCopyStamp = 0;
  std::vector<std::string> mPendingAuthors;
  std::string mImportFilename;
  std::string mStoreName;
};

#endif
