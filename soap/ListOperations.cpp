#include "soap/ListOperations.h"

#include <strings.h>

#include <cstdlib>

#include "acl/ACLEntry.h"
#include "acl/ACLUnroll.h"
#include "acl/AclXml.h"
#include "base/RunTime.h"
#include "base/cpsNumbers.h"
#include "records/AppList.h"
#include "records/ListEdit.h"
#include "records/ListLookup.h"
#include "records/ListSearch.h"
#include "records/ListStorage.h"
#include "records/ListText.h"
#include "db/DBDriver.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "soap/WebServiceSession.h"
#include "status/StatusClient.h"

namespace {

constexpr int kEventWebServiceChange = 15;

const char* const kMatchTypeNames[] = {"Intersection", "Superset", "Subset", "Exact"};

Result ReadFault(const AclXml& xml) {
  std::string text;
  xml.ReadErrors().Join(text, ",");
  return Result::Refused(text);
}

// A write keeps everything it was sent or stores nothing: an entry the reader
// dropped, or read without one of its elements, is named in the fault.
Result ReadWhole(const AclXml& xml, bool read) {
  if (read && xml.ReadErrors().empty()) return Result::Ok();
  if (xml.EntryErrors().empty()) return ReadFault(xml);
  std::string text;
  xml.EntryErrors().Join(text, "; ");
  return Result::Refused("Nothing was stored: refused " + text);
}

// The reader cuts a list's name and an entry's notes to what the store
// holds; texts sent longer are refused, as the list editor refuses them,
// never stored cut.
Result TextFits(ListText kind, DOMElement* e) { return CheckListText(kind, StringFromNodeText(e)); }

Result EntryNotesFit(DOMElement* entry) {
  Result fit;
  WSDLBuilder::ForEachParameter(entry, [&](const std::string& name, DOMElement* e) {
    if (fit.IsOk() && name == "comment") fit = TextFits(ListText::kRuleNotes, e);
  });
  return fit;
}

// The name of a ListData element and of each list it holds, and the notes
// of their entries.
Result ListTextsFit(DOMElement* listData) {
  Result fit;
  WSDLBuilder::ForEachParameter(listData, [&](const std::string& name, DOMElement* list) {
    if (fit.IsOk() && name == "comment") fit = TextFits(ListText::kListName, list);
    WSDLBuilder::ForEachParameter(list, [&](const std::string& inner, DOMElement* e) {
      if (fit.IsOk() && inner == "comment") fit = TextFits(ListText::kListName, e);
      if (fit.IsOk() && inner == "entry") fit = EntryNotesFit(e);
    });
  });
  return fit;
}

void AddListType(WSDLBuilder& b, DOMElement* sequence, const char* name, const char* type, int min) {
  b.AddElem(sequence, "s:element", WSDLBuilder::kSchemaNs);
  b.SetAttributes(name, type, min, 1);
}

// "ID" and "index" of AddEntry and RemoveEntry; -1 for either when absent.
// A value that is no 32-bit number is kept in failure.
struct EntryPosition {
  int id = -1;
  int index = -1;
  bool Read(Result& failure, const std::string& name, DOMElement* e) {
    if (name == "ID") {
      KeepFailure(failure, WSDLBuilder::IntValue(e, id));
    } else if (name == "index") {
      KeepFailure(failure, WSDLBuilder::IntValue(e, index));
    } else {
      return false;
    }
    return true;
  }
};

// The form a list of its kind holds its entries in: networks, services or rules.
int EntryForm(const ACLList& list) {
  const int kind = list.GetListType();
  if (kind == ACLListNetwork || kind == ACLListNetworkOverride) return ACLListNetwork;
  return kind == ACLListService ? ACLListService : ACLListACL;
}

// Whether a rule posted for an object sets nothing but what a member of the
// object holds: a network member its source address, a service member its
// protocol and source ports. A rule that sets more would be stored without
// it, wider than it was sent.
bool FitsObjectMember(const ACLEntry& e, int form) {
  if (e.CommentOnly()) return true;
  const bool network = form == ACLListNetwork;
  const bool plain = !e.HasSublist() && !e.mSourceIsNetwork && !e.mTargetIsNetwork && !e.mSourceIsService &&
                     !e.mTargetIsService && e.mICMPType == kICMPSplat && e.mICMPCode == kICMPSplat &&
                     !e.mTCPEstablished && !e.mLog && !e.mCount;
  const bool target = e.mTargetCIDR == 0 && IsAllPorts(e.mTargetPort1, e.mTargetPort2);
  if (network) return plain && target && e.mProtocol == kProtoAny && IsAllPorts(e.mSourcePort1, e.mSourcePort2);
  return plain && target && e.mSourceCIDR == 0;
}

// Whether the entries, read in the form posted, mean in a list of the stored
// kind what they were sent to mean. Rules may stand for network or service
// members that they set alone; members are never taken for rules.
bool PostedEntriesFit(const ACLList& posted, const ACLList& stored) {
  const int form = EntryForm(stored);
  const int postedForm = EntryForm(posted);
  if (postedForm == form) return true;
  if (postedForm != ACLListACL) return posted.GetList() == nullptr;
  for (const ACLEntry* e = posted.GetList(); e; e = e->Next()) {
    if (!FitsObjectMember(*e, form)) return false;
  }
  return true;
}

// The list to work on. A deleted list is not found, wherever the operation
// runs: outside the status daemon the list is read whether deleted or not,
// inside it the cache holds only lists not deleted.
Result LoadForOperation(int id, AppList*& list) {
  Result loaded = ListLoadAnswer(LoadCacheNormal(id, list), "ACL not found");
  if (!loaded.IsOk() || !list->GetDeleted()) return loaded;
  list = nullptr;
  return Result::NotFound("ACL not found");
}

// Saves a list changed in place under the web-service event. Inside the
// status daemon the list is the cached one: a change that could not be
// stored must not stay there as if it had been. The copy goes back to what
// it was (before), keeping the list editors' unsaved changes in it, unless
// the stored list changed meanwhile: then the copy is of no more use, and
// the client is told to load the list again.
Result SaveChanged(AppList& list, const std::string& note, const AppList& before) {
  list.Event(kEventWebServiceChange, note);
  Result saved = list.CacheSave();
  if (saved.IsOk()) return saved;
  if (saved.GetCode() == Result::Code::kConflict) {
    UncacheACL(list.ID(), std::string("a web service change by ") + GetCurrentLoginName() + " refused as changed meanwhile");
  } else {
    list = before;
  }
  return saved;
}

// A list's store keeps copies of the lists its entries name. Those a client
// posts are no stored list's content: the copies stay those of the version
// replaced (none without one), as a list editor leaves them. replaced loses
// its entries.
void KeepStoredCopies(AppList& list, AppList* replaced) {
  AppList none;
  AppList& kept = replaced != nullptr ? *replaced : none;
  kept.clear();
  list.PushCopy(kept);
}

}  // namespace

Result ListLoadAnswer(const Result& loaded, const std::string& notFound) {
  if (loaded.IsOk() || IsDatabaseUnreachable(loaded)) return loaded;
  if (loaded.GetCode() == Result::Code::kNotFound) return Result::NotFound(notFound);
  return Result::Failed("The list could not be read from the database");
}

bool WebServiceMatchType(const std::string& name, int& type) {
  int found = -1;
  for (int i = 0; i < 4; ++i) {
    if (strcasecmp(name.c_str(), kMatchTypeNames[i]) == 0) {
      type = i;
      return true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (name.empty() || std::string(kMatchTypeNames[i]).compare(0, name.size(), name) != 0) continue;
    if (found >= 0) return false;  // the beginning of two names
    found = i;
  }
  if (found < 0) return false;
  type = found;
  return true;
}

void GetList::InType(WSDLBuilder& b, DOMElement* complexType) {
  DOMElement* sequence = b.Sequence(complexType);
  WSDLLogin::AuthVars(b, sequence);
  b.AddInt("ID", 1, 1);
  b.AddBool("unroll", 0, 1);
  b.SetAttribute("default", "true");
  b.AddInt("count", 0, 1);
  b.AddInt("offset", 0, 1);
  b.AddString("textSearch", 0, 1);
  b.AddString("advancedSearchMode", 0, 1);
  AddListType(b, sequence, "searchEntry", "tns:entry", 0);
}

void GetList::OutType(WSDLBuilder& b, DOMElement* complexType) {
  AclXml().OutputWSDLTypes(b, b.GetSchema());
  AddListType(b, b.Sequence(complexType), "ListData", "tns:access-control-list", 1);
}

Result GetList::Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  ListSearchCriteria criteria;
  ACLEntry pattern;
  AclXml xml;
  int id = -1, count = -1, offset = 0, matchType = EntryPattern::kMatchTypeIntersection;
  bool unroll = false, entrySearch = false, stop = false;
  Result failure;
  WSDLBuilder::ForEachParameter(in, [&](const std::string& name, DOMElement* e) {
    if (stop) return;
    const std::string text = StringFromNodeText(e);
    if (name == "ID") {
      stop = !KeepFailure(failure, WSDLBuilder::IntValue(e, id));
    } else if (name == "searchEntry") {
      stop = !xml.ReadEntry(pattern, b, e) && !KeepFailure(failure, ReadFault(xml));
    } else if (name == "advancedSearchMode") {
      if (text.empty()) return;
      stop = !WebServiceMatchType(text, matchType) && !KeepFailure(failure, WSDLBuilder::BadValue(e));
      entrySearch = true;
    } else if (name == "count") {
      stop = !KeepFailure(failure, WSDLBuilder::IntValue(e, count));
    } else if (name == "offset") {
      stop = !KeepFailure(failure, WSDLBuilder::IntValue(e, offset));
    } else if (name == "textSearch") {
      criteria.filter = text;
      PrepareFilterString(*criteria.filter);
    } else if (name == "unroll") {
      stop = !KeepFailure(failure, WSDLBuilder::BoolValue(e, unroll));
    } else if (!WSDLLogin::IsLoginNode(name)) {
      KeepFailure(failure, WSDLBuilder::Unexpected(name));
    }
  });
  if (!failure.IsOk()) return failure;
  AppList* stored = nullptr;
  Result loaded = LoadForOperation(id, stored);
  if (!loaded.IsOk()) return loaded;
  if (entrySearch) {
    criteria.pattern = EntryPattern(pattern, matchType);
    // The pattern's object references are resolved among the stored objects.
    criteria.pattern->SetupParent();
  }
  xml.SetMTime(static_cast<long>(stored->GetTime()));
  // The list handed out may be the status daemon's cached one: it is only
  // read, and unrolling and numbering work on a copy.
  const AppList* list = stored;
  AppList copy, matched;
  const bool searching = criteria.filter || criteria.pattern;
  if (unroll || searching) {
    copy = *stored;
    // The sub-lists and objects the entries name as they are stored now, as
    // an export or a deployment reads them: the copies a list's store keeps
    // of them may be old, and outside the status daemon a list without one
    // would unroll and match as empty.
    LoadDependentsAsStored(copy);
    list = &copy;
  }
  if (unroll) {
    UnrollSublists(copy, true);
    UnrollNetworks(copy, false, true);
    UnrollServices(copy, false, false, true);
  }
  if (searching) {
    copy.NumberList();
    BuildMatchList(matched, copy, std::move(criteria));
    list = &matched;
    xml.SetPreserveIndexes(true);
  }
  // A count of 0 means no limit, as it does for the history operations.
  xml.Write(b, b.AddElem(out, "ListData", ""), *list, count == 0 ? -1 : count, offset);
  return Result::Ok();
}

void SetList::InType(WSDLBuilder& b, DOMElement* complexType) {
  DOMElement* sequence = b.Sequence(complexType);
  WSDLLogin::AuthVars(b, sequence);
  AddListType(b, sequence, "ListData", "tns:access-control-list", 1);
}

Result SetList::Run(Request&, WSDLBuilder& b, DOMElement*, DOMElement* in) {
  AclXml xml;
  AppList list;
  bool stop = false, named = false;
  Result failure;
  WSDLBuilder::ForEachParameter(in, [&](const std::string& name, DOMElement* e) {
    if (stop) return;
    if (name == "ListData") {
      std::string outerID;
      named = AclXml::NamesList(e);
      const bool outerNamed = b.ChildElementText(outerID, e, "ID", "");
      stop = !KeepFailure(failure, ListTextsFit(e)) || !KeepFailure(failure, ReadWhole(xml, xml.Read(list, b, e)));
      // The list element's own ID is read after the document's: two that
      // differ leave the list to store in doubt.
      const long outer = strtol(outerID.c_str(), nullptr, 10);
      if (!stop && outerNamed && outer != list.ID())
        stop = !KeepFailure(failure, Result::Refused("The list's ID is given twice, as " + std::to_string(outer) +
                                                     " and " + std::to_string(list.ID())));
    } else if (!WSDLLogin::IsLoginNode(name)) {
      KeepFailure(failure, WSDLBuilder::Unexpected(name));
    }
  });
  // Every element is checked before anything is stored: a client that
  // retries a refused request must not make the change twice.
  if (!failure.IsOk()) return failure;
  AppList stored;
  // A list that cannot be found has always been the server's fault here.
  Result located = list.ID() < 1 ? Result::NotFound("") : stored.LoadLight(list.ID(), false);
  if (IsDatabaseUnreachable(located)) return located;
  if (!located.IsOk()) return Result::Failed("Unable to locate list");
  // Entries are read as the posted form says (rules, networks or services);
  // stored in a list of another form they must mean the same there.
  if (!PostedEntriesFit(list, stored))
    return Result::Refused("The posted entries are not in the form of the stored list's kind");
  // The posted content replaces the stored list's; its kind, the stored
  // version it replaces, its import file and (when none is posted) its name
  // stay the stored list's.
  list.SetListType(stored.GetListType());
  list.SetTime(stored.GetTime());
  list.SetImportFilename(stored.ImportFilename());
  if (!named) list.SetComment(stored.GetComment());
  list.SetDataLoaded(true);
  // The rules the list editor keeps hold for a list written whole; what the
  // stored version names may stay named.
  AppList replaced;
  const bool loaded = replaced.LoadSimple(list.ID(), /*includeDeleted=*/false).IsOk();
  Result checked = CheckWholeList(list, loaded ? &replaced : nullptr, CachedListOrNull);
  if (!checked.IsOk()) return checked;
  KeepStoredCopies(list, loaded ? &replaced : nullptr);
  Result saved = SaveACL(list, kEventWebServiceChange, Name());
  return saved;
}

void AddEntry::InType(WSDLBuilder& b, DOMElement* complexType) {
  DOMElement* sequence = b.Sequence(complexType);
  WSDLLogin::AuthVars(b, sequence);
  b.AddInt("ID", 1, 1);
  b.AddInt("index", 0, 1);
  AddListType(b, sequence, "entry", "tns:entry", 0);
}

Result AddEntry::Run(Request&, WSDLBuilder& b, DOMElement*, DOMElement* in) {
  ACLEntry entry;
  AclXml xml;
  EntryPosition at;
  bool read = false, stop = false;
  Result failure;
  WSDLBuilder::ForEachParameter(in, [&](const std::string& name, DOMElement* e) {
    if (stop || at.Read(failure, name, e)) return;
    if (name == "entry") {
      read = KeepFailure(failure, EntryNotesFit(e)) && KeepFailure(failure, ReadWhole(xml, xml.ReadEntry(entry, b, e)));
      stop = !read;
    } else if (!WSDLLogin::IsLoginNode(name)) {
      KeepFailure(failure, WSDLBuilder::Unexpected(name));
    }
  });
  if (!failure.IsOk()) return failure;
  if (!read) return Result::Refused("entry not found");
  AppList* list = nullptr;
  Result loaded = LoadForOperation(at.id, list);
  if (!loaded.IsOk()) return loaded;
  const int form = EntryForm(*list);
  if (form != ACLListACL && !FitsObjectMember(entry, form))
    return Result::Refused("The entry is not in the form of the list's kind");
  // Checked before the list changes: inside the status daemon it is the
  // cached one.
  const AppList before = *list;
  Result inserted = InsertEntry(*list, entry, at.index, CachedListOrNull);
  return inserted.IsOk() ? SaveChanged(*list, Name(), before) : inserted;
}

void RemoveEntry::InType(WSDLBuilder& b, DOMElement* complexType) {
  WSDLLogin::AuthVars(b, b.Sequence(complexType));
  b.AddInt("ID", 1, 1);
  b.AddInt("index", 0, 1);
}

Result RemoveEntry::Run(Request&, WSDLBuilder&, DOMElement*, DOMElement* in) {
  EntryPosition at;
  Result failure;
  WSDLBuilder::ForEachParameter(in, [&](const std::string& name, DOMElement* e) {
    if (!at.Read(failure, name, e) && !WSDLLogin::IsLoginNode(name)) KeepFailure(failure, WSDLBuilder::Unexpected(name));
  });
  if (!failure.IsOk()) return failure;
  AppList* list = nullptr;
  Result loaded = LoadForOperation(at.id, list);
  if (!loaded.IsOk()) return loaded;
  if (at.index < 0) return Result::Refused("index not found in request");
  // As in the list editor, a rule goes with its exceptions.
  const AppList before = *list;
  Result removed = RemoveEntryAt(*list, at.index, nullptr);
  return removed.IsOk() ? SaveChanged(*list, Name(), before) : removed;
}
