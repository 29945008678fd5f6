/*
 * Carries out the list editor's actions on the working copy of a list, from storing a posted entry
 * to deleting the whole list. Actions that change entries compare the posted list version first,
 * then apply the change through edit functions that may refuse it, and log an event only on
 * success. A posted entry runs from SaveOrCancelAction through StorePostedEntry to ParseEntryForm,
 * which gathers refusals instead of stopping at the first. The selection holds entry positions and
 * may be null; inserting or deleting shifts it so that it keeps naming the same entries.
 */
#include "pages/lists/EditACLActions.h"

#include <strings.h>

#include <string>

#include "acl/ACLEntry.h"
#include "acl/acltext.h"
#include "base/RunTime.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "db/DBSession.h"
#include "pages/lists/WholeNumber.h"
#include "pages/lists/WorkingCopySave.h"
#include "records/AppList.h"
#include "records/ListEdit.h"
#include "records/ListEditRules.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/ListText.h"
#include "records/NetworkOverride.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/Pages.h"
#include "web/Request.h"
#include "web/RequestRights.h"

namespace {

// Stands for any ICMP type or any code, and is also stored in both fields when the protocol is not
// ICMP.
constexpr unsigned short kAnyICMP = 65535;

// Compares without regard to case; an absent action reads as empty text and so matches no button
// name.
bool PostedActionIs(Request& request, const char* value) { return strcasecmp(request.Post().GetItem("action", ""), value) == 0; }

// A posted whole number; the default when the item is absent or empty.
bool PostedNumber(Request& request, const char* name, long defaultValue, long& value) {
  const char* text = request.Post().GetItem(name, "");
  if (*text == '\0') {
    value = defaultValue;
    return true;
  }
  return ReadWholeNumber(text, value);
}

// The same, appending "Unable to process <label>: <text>" when unreadable.
long PostedNumberOr(Request& request, FieldRefusals& refusals, const char* name, long defaultValue, const char* label) {
  long value = defaultValue;
  if (!PostedNumber(request, name, defaultValue, value)) {
    refusals.Refuse(std::string("Unable to process ") + label + ": " + request.Post().GetItem(name, ""));
    // Going on with the default lets the parser read the remaining fields and report their faults
    // in the same answer.
    return defaultValue;
  }
  return value;
}

// A posted position: -1 when absent; false, with a message, for text that
// is no number or a number below -1.
bool PostedPosition(Request& request, Pages& page, const char* name, long& position) {
  // The upper bound lets callers cast the position to int without loss. Empty text gives -1, while
  // "-2" is refused.
  if (PostedNumber(request, name, -1, position) && position >= -1 && position <= INT32_MAX) return true;
  page.Err(std::string("The position ") + request.Post().GetItem(name, "") + " is not an entry of this list; nothing was changed.");
  return false;
}

// Reads one side's address: a chosen network object goes first, and the typed text is read only
// without one.
void ReadSide(Request& request, ACLEntry& entry, FieldRefusals& refusals, bool target) {
  // The exception layout and Test lists print no such menu; the absent item reads as -1 and leads
  // to the typed address.
  const long object = PostedNumberOr(request, refusals, target ? "mTargetAddr" : "mSourceAddr", -1,
                                     target ? "Destination Network" : "Source Network");
  bool& isNetwork = target ? entry.mTargetIsNetwork : entry.mSourceIsNetwork;
  if (object >= 0) {
    isNetwork = true;
    (target ? entry.mTargetNetworkID : entry.mSourceNetworkID) = static_cast<unsigned int>(object);
    return;
  }
  isNetwork = false;
  const char* text = request.Post().GetItem(target ? "mCustTargetAddr" : "mCustSourceAddr", "");
  int prefix = 0;
  // On a refusal the prefix is not stored; the entry is then only partly filled and must not be
  // used.
  if (!ACLTextToAddressAndMask(text, target ? entry.mTarget : entry.mSource, prefix, false)) {
    refusals.Refuse(std::string(target ? "Unable to process Destination Address and Mask: "
                                       : "Unable to process Source Address and Mask: ") +
                    text);
    return;
  }
  (target ? entry.mTargetCIDR : entry.mSourceCIDR) = static_cast<uint8_t>(prefix);
}

// The list-edit rule on an exception's ports, checked as the field is read.
void CheckExceptPort(const ACLEntry& entry, FieldRefusals& refusals, bool target) {
  // The rule above is found from the entry alone, so the entry has to be linked to its place in
  // the list before it is parsed. An empty message means that the ports are allowed.
  const std::string message = ExceptPortMessage(ExceptParent(entry), target);
  if (!message.empty()) refusals.Refuse(message);
}

// Works like ReadSide for the ports. ParseEntryForm must have set the action before the call, as
// the exception check at the end depends on it.
void ReadPorts(Request& request, ACLEntry& entry, FieldRefusals& refusals, bool target) {
  const long object = PostedNumberOr(request, refusals, target ? "mTargetPort" : "mSourcePort", -1,
                                     target ? "Destination Service" : "Source Service");
  bool& isService = target ? entry.mTargetIsService : entry.mSourceIsService;
  if (object >= 0) {
    isService = true;
    (target ? entry.mTargetServiceID : entry.mSourceServiceID) = static_cast<unsigned int>(object);
    return;
  }
  isService = false;
  const char* text = request.Post().GetItem(target ? "mCustTargetPort" : "mCustSourcePort", "");
  if (!ACLTextToPorts(text, target ? entry.mTargetPort1 : entry.mSourcePort1,
                      target ? entry.mTargetPort2 : entry.mSourcePort2)) {
    refusals.RefusePorts(target ? "Destination Port" : "Source Port", text);
  }
  // Only typed text is checked, so an exception that leaves its port field blank is not refused
  // here.
  if (entry.mAccess == ACLExcept && *text != '\0') CheckExceptPort(entry, refusals, target);
}

void ReadExpiration(Request& request, ACLEntry& entry, FieldRefusals& refusals) {
  std::string date = request.Post().GetItem("mExpirationDate", "");
  const std::string time = request.Post().GetItem("mExpirationTime", "");
  // Both fields empty is a valid answer and removes the expiration; a single filled one goes on to
  // be parsed.
  if (date.empty() && time.empty()) {
    entry.SetExpiration(0);
    return;
  }
  if (!date.empty() && !FixupDateForParsing(date)) {
    refusals.Refuse("Unable to process Expiration Date: " + date);
    return;
  }
  const std::string joined = date + " " + time;
  long when = 0;
  // The range has to be checked before the value is narrowed to 32 bits: 4294967296 would wrap to
  // 0, which means no expiration at all.
  if (!ACLTextToExpiration(when, joined.c_str()) || when < 0 || when > static_cast<long>(UINT32_MAX)) {
    refusals.Refuse("Unable to process Expiration: " + joined);
    return;
  }
  entry.SetExpiration(static_cast<uint32_t>(when));
}

// ICMP type and code. A code under any type is refused: it is stored as
// any code, a rule wider than the one typed.
void ReadICMP(Request& request, ACLEntry& entry, FieldRefusals& refusals) {
  // An absent type or code reads as 0, not as any; 65535 passes the mask unchanged and stands for
  // any.
  entry.mICMPType = static_cast<unsigned short>(PostedNumberOr(request, refusals, "mICMPType", 0, "ICMP Type") & 0xffff);
  entry.mICMPCode = static_cast<unsigned short>(PostedNumberOr(request, refusals, "mICMPCode", 0, "ICMP Code") & 0xffff);
  // Any type with code 3 is refused, while type 3 with any code is accepted.
  if (entry.mICMPType == kAnyICMP && entry.mICMPCode != kAnyICMP) {
    refusals.Refuse(std::string("Unable to process ICMP Code: ") + request.Post().GetItem("mICMPCode", "") +
                    " (a code is given only with its ICMP type)");
  }
}

// The selection after count entries from position on were removed.
void DropFromSelection(cpNumberArray* selection, int position, int count) {
  if (selection == nullptr) return;
  cpNumberArray kept;
  for (uint32_t i = 0; i < selection->size(); ++i) {
    const int n = selection->Get(i);
    // With position 4 and count 2, a selected 3 stays, 4 and 5 are dropped, and 6 becomes 4.
    if (n < position) {
      kept.Push(n);
    } else if (n >= position + count) {
      kept.Push(n - count);
    }
  }
  kept.SortRemoveDuplicates();
  *selection = kept;
}

// The note of an entry form: refused when longer than a rule's notes hold.
bool CheckedNote(Request& request, FieldRefusals& refusals, std::string& note) {
  // The note is filled in even when it is too long, so callers must go by the return value before
  // storing it.
  note = request.Post().GetItem("mName", "");
  Result fits = CheckListText(ListText::kRuleNotes, note);
  if (fits.IsOk()) return true;
  refusals.Refuse(fits.Message());
  return false;
}

// The entry popup's Save of a new or changed entry. False: the page goes on.
bool StorePostedEntry(Request& request, AppList& list, cpNumberArray* selection, Pages& page, const std::string& getAction) {
  if (getAction != "insert" && getAction != "edit") return false;
  // The version comes before the position, because a position means something only in the list the
  // user was shown.
  if (!PostedVersionIsCurrent(request, page, list)) return false;
  long position = -1;
  if (!PostedPosition(request, page, "entryindex", position)) return false;
  int p = static_cast<int>(position);
  ACLEntry* at = p >= 0 ? list.GetEntry(p) : nullptr;
  ACLEntry posted;
  // A temporary link for the exception checks made while parsing, which need the entry above. The
  // list itself is not changed by it.
  posted.mPrev = at;
  const FieldRefusals refusals = ParseEntryForm(request, posted);
  // The link is taken off again, so that the entry given to the edit functions holds no pointer
  // into the list.
  posted.mPrev = nullptr;
  // The refusals are shown together, and the list is still untouched at this point.
  if (!refusals.empty()) {
    page.Err(refusals);
    return false;
  }
  const std::string note = posted.Notes();
  if (getAction == "edit") {
    if (at == nullptr) return true;
    if (ShowEditResult(page, ReplaceEntry(list, p, posted, CachedListOrNull))) list.Event(kEventEntriesModified, note);
    // False after success as well: the editor page is then drawn with the changed list.
    return false;
  }
  if (posted.mAccess == ACLExcept) {
    // An exception goes directly below the entry it was opened from.
    if (at == nullptr) {
      page.Err(kExceptionWithoutRule);
      return false;
    }
    // An exception opened from entry 4 is inserted at position 5.
    ++p;
  }
  // A number that no entry carries, as for an exception below the last entry, becomes -1 and means
  // the end of the list. ShiftSelection then has nothing to move.
  if (p >= 0 && list.GetEntry(p) == nullptr) p = -1;
  if (!ShowEditResult(page, InsertEntry(list, posted, p, CachedListOrNull))) return false;
  // Shifted only after the insert succeeded, and with the same position, or the selection would
  // name the wrong entries.
  ShiftSelection(selection, p);
  list.Event(kEventEntriesAdded, note);
  // Kept for prefilling the next new entry; an edit returns earlier and does not replace it.
  SaveLastEntry(request, list, posted);
  return false;
}

}  // namespace

bool PostedVersionIsCurrent(Request& request, Pages& page, const AppList& list) {
  // With the same version, the posted positions still name the entries the user saw.
  if (request.Post().GetItem("listversion", "") == list.ChangeVersion()) return true;
  if (!PostedCopyIsHeld(request, page, list)) return false;
  page.Err("The list has changed since this page was shown; nothing was changed. Check the entries and try again.");
  return false;
}

// Turns the working copy into a new list and stores it. True means that the page has been
// redirected and nothing more is to be drawn.
bool SaveCopyAction(Request& request, AppList& list, Pages& page) {
  if (!PostedActionIs(request, "Save Copy")) return false;
  const int oldId = list.ID();
  const std::string oldName = list.GetComment();
  std::string name = request.Post().GetItem("mName", "");
  // An unchanged name would give two lists the same one: "Edge" is saved as "Copy of Edge".
  if (name == oldName) name = "Copy of " + oldName;
  Result fits = CheckListText(ListText::kListName, name);
  if (!fits.IsOk()) {
    // "Copy of " + a name near the limit: cut, as the name field holds it.
    if (name != "Copy of " + oldName) {
      page.Err(fits.Message());
      return false;
    }
  }
  list.SetComment(name);
  // With ID 0 the save stores a list of its own and gives it a new ID, which the lines after the
  // save read back.
  list.SetID(0);
  list.RestartEvent(kEventListCreated, "Copied from " + oldName);
  Result saved = list.CacheSave();
  if (!saved.IsOk()) {
    // After a failed save the old name and ID are put back, so the working copy stands for the
    // original list again.
    list.SetComment(oldName);
    list.SetID(oldId);
    page.Err(saved.Message());
    return false;
  }
  cpDebug("Copied list %d to %d", oldId, list.ID());
  // The working copy of the list became the copy: the status daemon lets go
  // of its own, which every page then reads as stored.
  UncacheACL(oldId, "the save of its working copy as the list \"" + list.Title() + "\"");
  page.PushCaption("List Copy Saved");
  page.Redirect(Pages::cgi("editacl", "aclid", list.ID()));
  return true;
}

// The editor opens every kind of list. An own list goes only with its
// interface, device or group, which would otherwise name a deleted list; a
// network, global or a local copy, goes as the network editor deletes it,
// with the overrides that name it and a global one's local copies.
bool DeleteListAction(AppList& list, Pages& page, const std::string& getAction) {
  // A GET action belongs to a popup or to a single entry, so the whole list is deleted only
  // without one.
  if (!getAction.empty() || !WeAreDeleting(page.GetRequest())) return false;
  const int type = list.GetListType();
  if (FindOwnerKind(type) != nullptr) {
    page.Err("This list is deleted with its interface, device or group, never alone; nothing was deleted.");
    return false;
  }
  const bool network = type == ACLListNetwork || type == ACLListNetworkOverride;
  // ShowFailure returns true when the deletion failed and its message is on the page; the editor
  // then stays open.
  if (page.ShowFailure(network ? DeleteNetwork(list.ID()) : DeleteACL(list.ID(), false))) return false;
  page.Return();
  return true;
}

// Applies a drag and drop order such as "2|0|1", the entries' old numbers in their new sequence.
// True lets the caller go on, also when there was nothing to move; false means refused.
bool ReorderAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page) {
  const std::string text = request.Post().GetItem("listorder", "");
  if (text.empty()) return true;
  cpNumberArray order;
  cpStringArray pieces;
  pieces.AddSplit(text.c_str(), "|");
  for (uint32_t i = 0; i < pieces.size(); ++i) {
    long n = -1;
    // One unreadable number refuses the whole order, since a partial one would not say where the
    // other entries go.
    if (!ReadWholeNumber(pieces.Get(i), n) || n < 0 || n > INT32_MAX) {
      page.Err("The order of the entries could not be read; nothing was moved.");
      return false;
    }
    order.Push(static_cast<int>(n));
  }
  // An order like "0|1|2" moves nothing. Returning here lets a post without a move pass before the
  // write right and the version are checked.
  if (order.Ascending()) return true;
  if (!HasRight("write", "acl")) {
    page.AccessDenied();
    return false;
  }
  if (!PostedVersionIsCurrent(request, page, list)) return false;
  // The posted order names entries by number, so the numbers are renewed before the move.
  list.NumberList();
  MoveEntries(list, selection, order);
  list.Event(kEventEntriesMoved, "Drag and Drop");
  return true;
}

void DeleteEntryAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page, const std::string& getAction) {
  // A deletion has to come as a POST; opening the same address as a plain link does nothing.
  if (getAction != "deleteentry" || !RequestIsPost(request)) return;
  long position = -1;
  // The entry number comes from the query string, not from the posted fields, and an unusable one
  // ends the action without a message.
  if (!ReadWholeNumber(request.Env().GetGetItem("entry", ""), position) || position < 0 || position > INT32_MAX) return;
  ACLEntry* entry = list.GetEntry(static_cast<int>(position));
  if (entry == nullptr) return;
  if (!PostedVersionIsCurrent(request, page, list)) return;
  std::string line;
  // The entry's text for the log is taken before the removal, while the entry still exists.
  list.PrintEntry(line, *entry);
  int count = 0;
  if (!ShowEditResult(page, RemoveEntryAt(list, static_cast<int>(position), &count))) return;
  list.Event(kEventEntriesDeleted, line);
  // The removal reports how many entries went, and the positions behind them move up by that
  // count.
  DropFromSelection(selection, static_cast<int>(position), count);
}

// Shows the message of a refused edit and passes the outcome on, so that callers can use it as
// their condition.
bool ShowEditResult(Pages& page, const Result& result) {
  if (!result.IsOk()) page.Err(result.Message());
  return result.IsOk();
}

void InsertSublistAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page) {
  if (!PostedActionIs(request, "Insert Sublist")) return;
  long id = -1;
  // Without a chosen sub-list there is nothing to insert, and the action ends without a message.
  if (!PostedNumber(request, "mSublist", -1, id) || id < 0 || id > INT32_MAX) return;
  if (CachedListOrNull(static_cast<int>(id)) == nullptr) return;
  long position = -1;
  if (!PostedPosition(request, page, "insertsubindex", position)) return;
  if (!PostedVersionIsCurrent(request, page, list)) return;
  int p = static_cast<int>(position);
  // The same rule as in StorePostedEntry: a position that no entry has means the end of the list.
  if (p >= 0 && list.GetEntry(p) == nullptr) p = -1;
  if (!ShowEditResult(page, InsertSublist(list, static_cast<int>(id), p, CachedListOrNull))) return;
  // The include shows its sub-list's name.
  list.GetSublistByID(static_cast<unsigned int>(id), true);
  ShiftSelection(selection, p);
  list.Event(kEventEntriesAdded, "Sublist Added");
}

void ShiftSelection(cpNumberArray* selection, int position) {
  // Position -1 stands for an insert at the end, which moves no other entry.
  if (selection == nullptr || position < 0) return;
  cpNumberArray shifted;
  for (uint32_t i = 0; i < selection->size(); ++i) {
    const int n = selection->Get(i);
    // After an insert at 3, a selected 2 stays and a selected 3 becomes 4.
    shifted.Push(n >= position ? n + 1 : n);
  }
  shifted.SortRemoveDuplicates();
  *selection = shifted;
}

bool SaveOrCancelAction(Request& request, AppList& list, cpNumberArray* selection, Pages& page, const std::string& getAction) {
  if (WeAreSaving(request) || WeAreApplying(request)) {
    // With a GET action the Save button belongs to the entry popup, so the posted entry is stored
    // in the working copy and the list itself is not saved yet.
    if (!getAction.empty()) return StorePostedEntry(request, list, selection, page, getAction);
    if (SaveEditedCopy(request, page, list)) {
      // Applying only reports that the save succeeded and leaves the next step to the caller,
      // while a plain save goes back from the editor here.
      if (WeAreApplying(request)) return true;
      page.Return();
      return true;
    }
  }
  // The popup's Cancel posts with a GET action and must not end up here, or it would throw away
  // the edits to the whole list.
  if (getAction.empty() && WeAreCanceling(request)) {
    DiscardEditedCopy(list);
    page.Return();
    return true;
  }
  return false;
}

// The rule fields a Comment Only entry must leave empty: a rule typed there
// would be stored as a bare remark, and an expiry is not kept with one. The
// menus that always post a choice (action, protocol) count only by their
// objects and typed texts.
bool RuleFieldsFilled(Request& request) {
  // Blanks alone count as empty.
  for (const char* text : {"mCustSourceAddr", "mCustTargetAddr", "mCustSourcePort", "mCustTargetPort",
                           "mExpirationDate", "mExpirationTime"})
    if (!cpsStringIsAllWhitespace(request.Post().GetItem(text, ""))) return true;
  for (const char* menu : {"mSourceAddr", "mTargetAddr", "mSourcePort", "mTargetPort"}) {
    // A menu left at -1, or absent from the form, is not a choice.
    long chosen = -1;
    if (PostedNumber(request, menu, -1, chosen) && chosen >= 0) return true;
  }
  for (const char* flag : {"mTCPEstablished", "mLog", "count"})
    if (request.Post().ItemChecked(flag)) return true;
  return false;
}

// Fills the entry from the posted form and returns what could not be accepted. The entry is filled
// even when there are refusals, so the caller must check them before using it. Action and protocol
// are read before the ports and the ICMP fields, because they decide which of these count.
FieldRefusals ParseEntryForm(Request& request, ACLEntry& entry) {
  FieldRefusals refusals;
  std::string note;
  if (CheckedNote(request, refusals, note)) entry.SetNotes(note);
  const bool commentOnly = request.Post().ItemChecked("mCommentOnly");
  entry.SetCommentOnly(commentOnly);
  if (commentOnly && RuleFieldsFilled(request)) {
    refusals.Refuse("Comment Only is ticked while rule fields are filled: untick it to save a rule, or clear the "
                    "addresses, ports, options and expiry to save a remark; nothing was saved.");
  }
  const long access = PostedNumberOr(request, refusals, "mAccess", 0, "Action");
  // A number other than the three known actions becomes Deny.
  entry.mAccess = access == ACLPermit || access == ACLDeny || access == ACLExcept ? static_cast<ACLAccessType>(access)
                                                                                   : ACLDeny;
  entry.mProtocol = static_cast<unsigned char>(PostedNumberOr(request, refusals, "mProto", 0, "Protocol") & 0xff);
  ReadSide(request, entry, refusals, false);
  ReadSide(request, entry, refusals, true);
  // An exception's ports are read whatever its protocol, so that ports typed below a rule without
  // any still reach CheckExceptPort.
  if (HasPorts(entry.mProtocol) || entry.mAccess == ACLExcept) {
    ReadPorts(request, entry, refusals, false);
    ReadPorts(request, entry, refusals, true);
  } else {
    // The service flags are cleared, so a rule without ports does not point to a service object.
    entry.mSourceIsService = entry.mTargetIsService = false;
  }
  if (IsICMPProtocol(entry.mProtocol)) {
    ReadICMP(request, entry, refusals);
  } else {
    entry.mICMPType = entry.mICMPCode = kAnyICMP;
  }
  entry.mTCPEstablished = std::string(request.Post().GetItem("mTCPEstablished", "0")) == "on";
  entry.mLog = std::string(request.Post().GetItem("mLog", "")) == "on";
  entry.mCount = std::string(request.Post().GetItem("count", "")) == "on";
  ReadExpiration(request, entry, refusals);
  // A remark keeps none of the menus' choices: it is stored without them.
  if (commentOnly) entry.SetCommentOnly(true);
  // Judged last, since it needs the finished entry with its addresses, ports and options.
  const std::string empty = EmptyExceptionMessage(entry);
  if (!empty.empty()) refusals.Refuse(empty);
  return refusals;
}

void SaveLastEntry(Request& request, const AppList& list, const ACLEntry& entry) {
  cpBuffer bytes;
  // If the entry cannot be written to the buffer, the previously stored one stays in place.
  if (!entry.ToBuffer(bytes)) return;
  request.UserSettings().SetConfigValue(list.GetListType() == ACLListTest ? "ACLEntryTestList" : "ACLEntry", bytes);
  request.SettingsChanged();
}
