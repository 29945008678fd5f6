/*
 * Keeps an access list as a database record and tracks its unsaved changes. Editing code reports a
 * change through Event, which marks the list dirty, stamps it and merges the event, note and
 * author into the pending ones; CacheSave stores the list with them and clears them once the save
 * succeeded. The stamps form a version text by which copies of a list can be told apart. Other
 * methods add, drop or renumber the references that entries make to other lists, and load tables
 * of lists and their owners. The stamp counter is shared by the lists of the process.
 */
#include "records/AppList.h"

#include <sys/time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "acl/ACLEntry.h"
#include "acl/cpAddr.h"
#include "base/FieldCrypt.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpsHumanTime.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/ListText.h"
#include "records/Notify.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"

namespace {

// Indexed by list type, so the order must match the type constants from ACLListACL to
// ACLListNetworkOverride.
const char* const kKindTitles[] = {"ACL",
                                   "Network",
                                   "Service",
                                   "Interface ACL",
                                   "Device Specific ACL Entries",
                                   "Group Common ACL Entries",
                                   "Test ACL",
                                   "Network Override"};

const char* const kFieldNames[] = {"name", "type", "time", "list"};

bool IncludesSublist(const ACLEntry& entry, int id) {
  return entry.mHasSublist && static_cast<int>(entry.mSublistID) == id;
}

// An id counts only when its flag is set, so each pair is tested together. This is the wide match
// over all five references; IncludesSublist looks at the sublist alone.
bool ReferencesList(const ACLEntry& entry, int id) {
  const unsigned int target = static_cast<unsigned int>(id);
  return (entry.mHasSublist && entry.mSublistID == target) ||
         (entry.mSourceIsNetwork && entry.mSourceNetworkID == target) ||
         (entry.mTargetIsNetwork && entry.mTargetNetworkID == target) ||
         (entry.mSourceIsService && entry.mSourceServiceID == target) ||
         (entry.mTargetIsService && entry.mTargetServiceID == target);
}

// The five references of an entry as (present, id) pairs, in the stored order.
template <typename Visit>
void ForEachReference(ACLEntry& entry, Visit visit) {
  // The id is passed on as an lvalue, so a visitor taking it by reference can rewrite it in the
  // entry, as TranslateID does.
  visit(entry.mHasSublist, entry.mSublistID);
  visit(entry.mSourceIsNetwork, entry.mSourceNetworkID);
  visit(entry.mTargetIsNetwork, entry.mTargetNetworkID);
  visit(entry.mSourceIsService, entry.mSourceServiceID);
  visit(entry.mTargetIsService, entry.mTargetServiceID);
}

}  // namespace

AppList::AppList() {}

AppList::AppList(const AppList& other) : ACLList(other), Schema() { CopyRecordState(other); }

AppList& AppList::operator=(const AppList& other) {
  if (this == &other) return *this;
  ACLList::operator=(other);
  CopyRecordState(other);
  return *this;
}

// The stamps, pending event and authors go along, so a copy reports the same version as its source
// and still knows whose changes are unsaved.
void AppList::CopyRecordState(const AppList& other) {
  mMTime = other.mMTime;
  mDataLoaded = other.mDataLoaded;
  mOverridesLoaded = other.mOverridesLoaded;
  mTargetOverrides = other.mTargetOverrides;
  mDeviceOverrides = other.mDeviceOverrides;
  mDirty = other.mDirty;
  mPendingEvent = other.mPendingEvent;
  mPendingNote = other.mPendingNote;
  mChangeStamp = other.mChangeStamp;
  mCopyStamp = other.mCopyStamp;
  mPendingAuthors = other.mPendingAuthors;
}

void AppList::EnumFields(cpStringArray& names) const {
  names.clear();
  for (const char* name : kFieldNames) names.PushCopy(name);
}

Result AppList::Save() { return SaveACL(*this, kEventListSettings, ""); }

// An unknown field gives nullopt, which keeps it apart from a known field whose text is empty.
std::optional<std::string> AppList::SchemaGet(const std::string& name) {
  if (name == "name") return GetComment();
  if (name == "type") return ListTypeName(GetListType());
  if (name == "time") {
    char* text = cpsMakeDateTimeStringFromTimeT(static_cast<long>(mMTime), false);
    std::string out = text != nullptr ? text : "";
    free(text);
    return out;
  }
  if (name == "list") {
    cpStringArray lines;
    PrintList(lines);
    std::string out;
    // The newline goes before each line but the first, so three lines get two newlines and none at
    // the end.
    for (size_t i = 0; i < lines.size(); ++i) out += std::string(i ? "\n" : "") + lines.Get(i);
    return out;
  }
  return std::nullopt;
}

Result AppList::SchemaSet(const std::string& name, const std::string& value) {
  if (name == "name") return SetName(value);
  if (name == "time" || name == "type" || name == "list") return Result::Refused("The " + name + " field is read only");
  return Result::Refused("No such field");
}

Result AppList::Load(int id) { return LoadSimple(id, true); }

Result AppList::LoadInfoTable(cpStringTable& out) const {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  Result selected = DatabaseConnObj()->Select(out, Table(), "id, mName,mListType", "deleted='0'", "id", 0, 0);
  if (!selected.IsOk()) return Result::Failed("Could not load list from database:  " + selected.Message());
  // The type number is replaced in place by its name, so callers can no longer read column 2 as a
  // number.
  for (uint32_t row = 0; row < out.Height(); ++row) out.assign(2, row, ListTypeName(out.toi(2, row)));
  return selected;
}

void AppList::InfoTableHeadings(cpStringArray& out) const {
  out.PushCopy("ID");
  out.PushCopy("Name");
  out.PushCopy("Type");
}

Result AppList::SetName(const std::string& name) {
  Result fits = CheckListText(ListText::kListName, name);
  if (fits.IsOk()) SetComment(name);
  return fits;
}

void AppList::SetImportFilename(std::string path) {
  // Cuts after the last slash, backslash or colon, whichever system the path came from:
  // "C:\acl\edge.txt" becomes "edge.txt". A name over the limit is not shortened; the earlier one
  // stays.
  size_t cut = path.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.size() <= ListTextLimit(ListText::kImportFilename)) mImportFilename = name;
}

namespace {

// Stamps of in-memory changes, unique within the process and never behind
// the clock (in microseconds): a copy made in a daemon is stamped after the
// daemon started, even when the daemon was forked from a process that had
// stamped changes long before.
uint64_t gLastChangeStamp = 0;

uint64_t NextChangeStamp() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  const uint64_t clock = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
  // Takes the clock unless that would repeat or go back. With a last stamp of 500, a clock of 900
  // gives 900, while a clock of 500 or 400 gives 501.
  gLastChangeStamp = std::max(gLastChangeStamp + 1, clock);
  return gLastChangeStamp;
}

}  // namespace

// A working copy made in another process carries that process's stamps; the
// next change here must still make a version no earlier state had.
void AppList::StampsAfter(uint64_t stamp) {
  // If even a fresh stamp is below the foreign one, the counter is raised to it: with the clock at
  // 1000 and a stamp of 5000, the next change gets 5001.
  if (NextChangeStamp() < stamp) gLastChangeStamp = stamp;
}

std::string AppList::ChangeVersion() const {
  char text[96];
  // TimeOf and CopyStampOf parse this layout, so the three must change together. A time of 12.5,
  // change stamp 7 and copy stamp 3 give "12.500000.7:3": strtod stops at the second dot and
  // returns 12.5, and the copy stamp is read after the colon.
  snprintf(text, sizeof text, "%.6f.%" PRIu64 ":%" PRIu64, mMTime, mChangeStamp, mCopyStamp);
  return text;
}

uint64_t AppList::CopyStampOf(const std::string& version) {
  const size_t colon = version.find(':');
  // A text without a colon gives 0, the value Event takes as "no copy stamp yet".
  return colon == std::string::npos ? 0 : strtoull(version.c_str() + colon + 1, nullptr, 10);
}

double AppList::TimeOf(const std::string& version) { return strtod(version.c_str(), nullptr); }

void AppList::Event(int code, const std::string& note) {
  mDirty = true;
  mChangeStamp = NextChangeStamp();
  // Set by the first change and then left alone, so it identifies the working copy while the
  // change stamp moves on with each event.
  if (mCopyStamp == 0) mCopyStamp = mChangeStamp;
  const std::string author = GetCurrentLoginName();
  if (std::find(mPendingAuthors.begin(), mPendingAuthors.end(), author) == mPendingAuthors.end())
    mPendingAuthors.push_back(author);
  // The first event, or a repeat of the pending one, keeps its code and takes the newest note. A
  // different code turns the whole into kEventMultipleChanges without a note, as no single note
  // would fit.
  if (mPendingEvent == -1 || mPendingEvent == code) {
    mPendingEvent = code;
    mPendingNote = note;
    return;
  }
  mPendingEvent = kEventMultipleChanges;
  mPendingNote.clear();
}

void AppList::RestartEvent(int code, const std::string& note) {
  // Event still does the dirty flag, stamps and author; the lines below then override its merging,
  // so the given code and note stand whatever was pending before.
  Event(code, note);
  mPendingEvent = code;
  mPendingNote = note;
}

// The note of a save that stores other logins' unsaved changes names them,
// so the history tells whose changes went in with it.
std::string AppList::SaveNote() const {
  // With authors a, b and c, saver a and the note "x", the result is "x; stored with the unsaved
  // changes of b, c in the list editor". If the saver is the sole author, the pending note is
  // returned as it is.
  std::string others;
  const std::string saver = GetCurrentLoginName();
  for (const std::string& author : mPendingAuthors)
    if (author != saver) others += (others.empty() ? "" : ", ") + author;
  if (others.empty()) return mPendingNote;
  const std::string stored = "with the unsaved changes of " + others + " in the list editor";
  return mPendingNote.empty() ? "Stored " + stored : mPendingNote + "; stored " + stored;
}

Result AppList::CacheSave() {
  // Chosen before the save, while an id below 1 still marks a new list; creation then outranks any
  // pending event.
  int event = ID() < 1 ? kEventListCreated : mPendingEvent;
  Result saved = SaveACL(*this, event, SaveNote());
  // On failure the pending event, note and authors stay, so a later attempt stores the same
  // history.
  if (!saved.IsOk()) return saved;
  mDirty = false;
  mPendingEvent = -1;
  mPendingNote.clear();
  mPendingAuthors.clear();
  return saved;
}

const char* AppList::Title(int kind) {
  return kind >= ACLListACL && kind <= ACLListNetworkOverride ? kKindTitles[kind] : "ACL";
}

std::string AppList::Title() const { return GetComment()[0] != '\0' ? GetComment() : Title(GetListType()); }

void AppList::GetIncludedSublists(cpNumberArray& ids) const {
  // Lists each included sublist once, in the order of first appearance.
  for (const ACLEntry* entry = GetList(); entry != nullptr; entry = entry->Next())
    if (entry->mHasSublist && !ids.HasNumber(static_cast<int>(entry->mSublistID)))
      ids.Push(static_cast<int>(entry->mSublistID));
}

Result AppList::IncludeSublists(const cpNumberArray& ids) {
  cpDebug("IncludeList on %u", GetID());
  for (uint32_t i = 0; i < ids.size(); ++i) {
    ACLEntry* entry = new ACLEntry();
    entry->mHasSublist = true;
    entry->mSublistID = static_cast<unsigned int>(ids.Get(i));
    // Once pushed, the entry belongs to the list; a refused one is still owned here and must be
    // deleted. Entries pushed before a failure stay in the list.
    if (!Push(entry)) {
      delete entry;
      return Result::Failed("List " + std::to_string(ids.Get(i)) + " could not be included");
    }
  }
  return Result::Ok();
}

// Counts matching entries, not the exceptions removed along with them. A matching rule followed by
// two exceptions and another rule loses three entries, counts 1, and the walk goes on at the other
// rule. A match that is itself an exception goes alone.
size_t AppList::RemoveEntriesIf(bool (*match)(const ACLEntry& entry, int id), int id) {
  size_t removed = 0;
  for (ACLEntry* entry = GetList(); entry != nullptr;) {
    // Fetched before the removal, after which the entry can no longer be asked for its successor.
    ACLEntry* next = entry->Next();
    if (match(*entry, id)) {
      // A rule's exceptions go with it: left behind they would narrow the
      // rule above it instead, or start the list.
      while (entry->Access() != ACLExcept && next != nullptr && next->Access() == ACLExcept) {
        ACLEntry* after = next->Next();
        Remove(next, true);
        next = after;
      }
      Remove(entry, true);
      ++removed;
    }
    entry = next;
  }
  return removed;
}

size_t AppList::ExcludeSublist(int id) { return RemoveEntriesIf(IncludesSublist, id); }

bool AppList::ExcludeListID(int id) { return RemoveEntriesIf(ReferencesList, id) > 0; }

void AppList::AppendReferences(cpNumberArray& ids) const {
  // The cast only satisfies ForEachReference, which takes a modifiable entry; this visitor just
  // reads. Repeated ids are kept, and CalcDirectDeps removes them.
  for (ACLEntry* entry = const_cast<ACLEntry*>(GetList()); entry != nullptr; entry = entry->Next())
    ForEachReference(*entry, [&ids](bool present, unsigned int id) {
      if (present) ids.Push(static_cast<int>(id));
    });
}

void AppList::CalcDirectDeps(cpNumberArray& ids) {
  ids.clear();
  AppendReferences(ids);
  OverrideNetwork(ids);
  ids.SortRemoveDuplicates();
}

Result AppList::DependencyText(std::string& out) {
  cpNumberArray ids;
  CalcDirectDeps(ids);
  cpBuffer packed;
  cpBuffer text;
  // An empty packing skips the escaping and gives an empty text, which counts as success.
  if (!ids.Pack(packed) || (packed.length() > 0 && !DBConn::EscapeData(text, packed).IsOk()))
    return Result::Failed("The dependencies of list " + std::to_string(ID()) + " could not be encoded");
  out.assign(text.c_str(), text.length());
  return Result::Ok();
}

Result AppList::DropDeletedReferences(bool& dropped) {
  dropped = false;
  cpNumberArray ids;
  CalcDirectDeps(ids);
  // Without ids the query below would read "id in ()", which is not valid SQL.
  if (ids.empty()) return Result::Ok();
  Result read = DatabaseConnect();
  if (!read.IsOk()) return read;
  std::string joined;
  ids.Join(joined, ",");
  cpStringTable rows;
  read = DatabaseConnObj()->Select(rows, "lists", "id", "id in (" + joined + ") AND deleted=1", "", 0, 0);
  if (!read.IsOk()) return read;
  // Changes the entries in memory; the flag set below tells the caller that a deleted list was
  // among the dependencies.
  for (uint32_t row = 0; row < rows.Height(); ++row) ExcludeListID(rows.toi(0, row));
  dropped = rows.Height() > 0;
  return read;
}

std::optional<int> AppList::Translate(int id, const cpNumberArray& from, const cpNumberArray& to) {
  // The arrays are parallel, the shorter one sets the limit and the first match wins: from {10,
  // 20} to {31, 32}, id 20 becomes 32 and id 5 has no counterpart.
  for (uint32_t i = 0; i < from.size() && i < to.size(); ++i)
    if (from.Get(i) == id) return to.Get(i);
  return std::nullopt;
}

void AppList::TranslateID(const cpNumberArray& from, const cpNumberArray& to) {
  // A reference without a counterpart names no list at all (id -1) rather
  // than keep an id that means another list where the entries go.
  for (ACLEntry* entry = GetList(); entry != nullptr; entry = entry->Next())
    ForEachReference(*entry, [&](bool present, unsigned int& id) {
      // Each reference is looked up once by its old id, so a mapping that swaps 1 and 2 works. The
      // present flag stays set even when the id becomes -1.
      if (present) id = static_cast<unsigned int>(Translate(static_cast<int>(id), from, to).value_or(-1));
    });
}

bool AppList::HasNetworkEntry(const ACLEntry& probe) const {
  // Access, source address and prefix length decide; the entry's other fields are not compared.
  for (const ACLEntry* entry = GetList(); entry != nullptr; entry = entry->Next())
    if (entry->mAccess == probe.mAccess && EqualAddr(entry->mSource, probe.mSource) &&
        entry->mSourceCIDR == probe.mSourceCIDR)
      return true;
  return false;
}

bool AppList::HasServiceEntry(const ACLEntry& probe) const {
  for (const ACLEntry* entry = GetList(); entry != nullptr; entry = entry->Next())
    if (entry->mAccess == probe.mAccess && entry->mSourcePort1 == probe.mSourcePort1 &&
        entry->mSourcePort2 == probe.mSourcePort2)
      return true;
  return false;
}

std::string AppList::LongTitle() const {
  std::string title = Title();
  if (GetListType() != ACLListNetworkOverride) return title;
  std::string name;
  int global = -1;
  int device = -1;
  int iface = -1;
  // The owner is an extra: if the relation cannot be read, the plain title is returned and no
  // error is reported.
  if (!LoadOverrideRelation(name, global, device, iface, ID()).IsOk()) return title;
  const struct {
    int id;
    const char* table;
    const char* label;
  } owners[] = {{device, "devices", " : Device "}, {iface, "interfaces", " : Interface "}};
  for (const auto& owner : owners) {
    std::string ownerName;
    // An id of -1 means no owner of that kind, and a failed lookup leaves its label out. A list
    // "Web" owned by device "fw1" reads "Web : Device fw1".
    if (owner.id != -1 &&
        DatabaseConnObj()->LookupValue(owner.table, "mName", "id=" + std::to_string(owner.id), ownerName).IsOk())
      title += owner.label + ownerName;
  }
  return title;
}

Result AppList::FillInRelations(int& device, int& iface, int& group) const {
  const struct {
    int kind;
    const char* table;
    int& id;
  } owners[] = {{ACLListInterface, "interfaces", iface}, {ACLListDevice, "devices", device}, {ACLListGroup, "groups", group}};
  for (const auto& owner : owners) {
    // The ids are in and out parameters: -1 asks for a value, anything else is kept. Only the
    // owner kind that matches the list's type is searched.
    if (owner.id != -1 || GetListType() != owner.kind) continue;
    Result found = DatabaseConnect();
    if (found.IsOk()) found = DatabaseConnObj()->LookupValue(owner.table, "id", "mList=" + std::to_string(ID()), owner.id);
    if (!found.IsOk()) return found;
  }
  // Runs after the loop because the interface may just have been found there; its device is then
  // looked up from it.
  if (iface != -1 && device == -1) return TargetParent(device, iface);
  return Result::Ok();
}

Result AppList::LoadNameTable(cpStringTable& out) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  // Deleted lists are included, as there is no condition. SetupACLNames relies on the column order
  // id, name, type.
  return DatabaseConnObj()->Select(out, "lists", "id, mName, mListType", "", "", 0, 0);
}

void AppList::SetupACLNames(const cpStringTable& names) {
  for (uint32_t row = 0; row < names.Height(); ++row) {
    unsigned int id = static_cast<unsigned int>(names.toi(0, row));
    int kind = names.toi(2, row);
    // The type picks which kind of object the id is looked up as; whatever is neither network nor
    // service is treated as a sublist.
    ACLList* object = kind == ACLListNetwork   ? GetNetworkByID(id, true)
                      : kind == ACLListService ? GetServiceByID(id, true)
                                               : GetSublistByID(id, true);
    if (object != nullptr) object->SetComment(names.Get(1, row));
  }
}

Result AppList::ClearApprovalMark(int id) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseConnObj()->UpdateValue("lists", "mNeedApproval", "0", id);
}

Result AppList::LoadTestableTable(cpStringTable& out) {
  std::string where = " mListType IN (" + std::to_string(ACLListACL) + "," + std::to_string(ACLListDevice) + "," +
                      std::to_string(ACLListGroup) + "," + std::to_string(ACLListInterface) + ") AND deleted='0'";
  Result loaded = DatabaseConnect();
  if (loaded.IsOk()) loaded = DatabaseConnObj()->Select(out, "lists", "id, mName", where, "mName", 0, 0);
  // The failure is logged here and also returned, so the caller still has to handle it.
  if (!loaded.IsOk()) NotifyLog(3, kNotifyNone, "Unable to load list table");
  return loaded;
}
