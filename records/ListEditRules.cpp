/*
 * Decides whether entries may stand where they are and words the refusal; an empty message means
 * that the rules hold. EntryMessage judges one entry by its content and the entry above it, asking
 * StoredLists for the lists and objects it names. A single edit gets a fresh StoredLists for each
 * check, while a whole list shares one across its entries. Include cycles are searched separately,
 * from the list's ID and the lists it includes.
 */
#include "records/ListEditRules.h"

#include <map>
#include <memory>

#include "acl/ACLEntry.h"
#include "acl/SublistCycle.h"
#include "records/AppList.h"
#include "records/ListText.h"

namespace {

// The stored lists and objects one check looks at, each looked up once: a
// list written whole names the same few objects in many entries.
class StoredLists {
 public:
  explicit StoredLists(StoredListLookup lookup) : mLookup(lookup) {}

  // A null answer is kept as well, so a list that was not found is not looked up again.
  const ACLList* List(unsigned int id) {
    auto found = mLists.find(id);
    if (found == mLists.end()) found = mLists.emplace(id, mLookup(static_cast<int>(id))).first;
    return found->second;
  }

  // The objects the version a list replaces names stay allowed: one deleted
  // since it was named there does not refuse the list.
  void Keep(const ACLList& stored) {
    // Must run before the entries are checked, because ObjectExists loads only ids that are not in
    // the map yet. A network object 7 deleted since is entered as a network here and passes,
    // though using 7 as a service is still refused. Included lists get no such exemption.
    for (const ACLEntry* e = stored.GetList(); e != nullptr; e = e->Next()) {
      if (e->CommentOnly()) continue;
      if (e->mSourceIsNetwork) mObjectTypes[e->mSourceNetworkID] = ACLListNetwork;
      if (e->mTargetIsNetwork) mObjectTypes[e->mTargetNetworkID] = ACLListNetwork;
      if (e->mSourceIsService) mObjectTypes[e->mSourceServiceID] = ACLListService;
      if (e->mTargetIsService) mObjectTypes[e->mTargetServiceID] = ACLListService;
    }
  }

  SublistLookup Lookup() {
    // The function returned holds this object's address and must not outlive it.
    return [this](unsigned int id) { return List(id); };
  }

  // A stored object, not deleted, of the kind the entry uses it as.
  bool ObjectExists(unsigned int id, bool network) {
    // The type is remembered rather than a yes or no, since the same id may be asked for as a
    // network in one entry and as a service in another.
    auto found = mObjectTypes.find(id);
    if (found == mObjectTypes.end()) {
      AppList object;
      const bool loaded = object.LoadLight(static_cast<int>(id), /*includeDeleted=*/false).IsOk();
      found = mObjectTypes.emplace(id, loaded ? object.GetListType() : -1).first;
    }
    const int type = found->second;
    return network ? type == ACLListNetwork || type == ACLListNetworkOverride : type == ACLListService;
  }

 private:
  StoredListLookup mLookup;
  std::map<unsigned int, const ACLList*> mLists;
  std::map<unsigned int, int> mObjectTypes;  // -1: none stored
};

bool AllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

// A service object counts as a port restriction whatever the port fields hold; without one,
// anything narrower than the full range does, such as 80 to 80.
bool RestrictsPorts(bool isService, unsigned int low, unsigned int high) {
  return isService || !AllPorts(low, high);
}

// Several exceptions may follow one rule, so the walk passes those in between. Each side that
// restricts ports needs a rule whose protocol has them; only then is the exception asked whether
// it excludes anything.
std::string ExceptionMessage(const ACLEntry& e, const ACLEntry* above) {
  const ACLEntry* rule = above;
  while (rule != nullptr && rule->Access() == ACLExcept) rule = rule->mPrev;
  if (rule == nullptr) return kExceptionWithoutRule;
  if (RestrictsPorts(e.mSourceIsService, e.mSourcePort1, e.mSourcePort2)) {
    const std::string message = ExceptPortMessage(rule, /*target=*/false);
    if (!message.empty()) return message;
  }
  if (RestrictsPorts(e.mTargetIsService, e.mTargetPort1, e.mTargetPort2)) {
    const std::string message = ExceptPortMessage(rule, /*target=*/true);
    if (!message.empty()) return message;
  }
  return EmptyExceptionMessage(e);
}

std::string ObjectMessage(StoredLists& stored, bool uses, unsigned int id, bool network) {
  if (!uses || stored.ObjectExists(id, network)) return "";
  return std::string("There is no ") + (network ? "network" : "service") + " object with ID=" + std::to_string(id);
}

std::string ObjectsMessage(StoredLists& stored, const ACLEntry& e) {
  // All four messages are made before the loop starts, and the first that is not empty is the one
  // shown: networks before services, source before target.
  for (const std::string& message :
       {ObjectMessage(stored, e.mSourceIsNetwork, e.mSourceNetworkID, true),
        ObjectMessage(stored, e.mTargetIsNetwork, e.mTargetNetworkID, true),
        ObjectMessage(stored, e.mSourceIsService, e.mSourceServiceID, false),
        ObjectMessage(stored, e.mTargetIsService, e.mTargetServiceID, false)}) {
    if (!message.empty()) return message;
  }
  return "";
}

// The ICMP type and code a rule may carry: any, or a number of one byte.
std::string ICMPMessage(const ACLEntry& entry) {
  if (!IsICMPProtocol(entry.mProtocol)) return "";
  // The wildcard is let through before the range is tested, whatever its value. Otherwise 255
  // passes and 256 is refused.
  if (entry.mICMPType != kICMPSplat && entry.mICMPType > 255)
    return "ICMP Type out of range: " + std::to_string(entry.mICMPType);
  if (entry.mICMPCode != kICMPSplat && entry.mICMPCode > 255)
    return "ICMP Code out of range: " + std::to_string(entry.mICMPCode);
  return "";
}

// The order matters, as the early returns limit what is asked. Notes are checked for every entry;
// a comment-only one then needs just some text that is not blank. An include needs its list to
// exist, and its objects and place below a rule are not looked at.
std::string EntryMessage(StoredLists& stored, const ACLEntry& entry, const ACLEntry* above) {
  Result notes = CheckListText(ListText::kRuleNotes, entry.Notes());
  if (!notes.IsOk()) return notes.Message();
  if (entry.CommentOnly()) {
    const bool blank = std::string(entry.Notes()).find_first_not_of(" \t\r\n") == std::string::npos;
    return blank ? "Comment: a comment-only entry needs a comment" : "";
  }
  const std::string icmp = ICMPMessage(entry);
  if (!icmp.empty()) return icmp;
  if (entry.HasSublist()) {
    return stored.List(entry.mSublistID) != nullptr ? ""
                                                    : "There is no list with ID=" + std::to_string(entry.mSublistID);
  }
  const std::string message = entry.Access() == ACLExcept ? ExceptionMessage(entry, above) : "";
  return message.empty() ? ObjectsMessage(stored, entry) : message;
}

}  // namespace

const char kExceptionWithoutRule[] = "Could not add exception";

// Asks only about the one list to be added; includes already in the list are not followed from
// here.
std::string SublistCycleMessage(const AppList& list, int sublistId, StoredListLookup lookup) {
  StoredLists stored(lookup);
  return IncludeCycleMessage(list.GetID(), {static_cast<unsigned int>(sublistId)}, stored.Lookup());
}

std::string StoredSublistCycleMessage(const AppList& list) {
  // Owns the lists read until the search is over, as the lookup hands out bare pointers to them.
  // One that fails to load is kept as null and not read again.
  std::map<unsigned int, std::unique_ptr<AppList>> read;
  auto lookup = [&read](unsigned int id) -> const ACLList* {
    auto found = read.find(id);
    if (found == read.end()) {
      std::unique_ptr<AppList> stored(new AppList);
      if (!stored->Load(static_cast<int>(id)).IsOk()) stored.reset();
      found = read.emplace(id, std::move(stored)).first;
    }
    return found->second.get();
  };
  return IncludeCycleMessage(list.GetID(), IncludedIds(list), lookup);
}

// A rule is its own parent; null means an exception with no rule above it.
const ACLEntry* ExceptParent(const ACLEntry& entry) {
  if (entry.Access() != ACLExcept) return &entry;
  const ACLEntry* e = entry.mPrev;
  while (e != nullptr && e->Access() == ACLExcept) e = e->mPrev;
  return e;
}

// The target flag chooses the wording only; the test is the same for both sides.
std::string ExceptPortMessage(const ACLEntry* rule, bool target) {
  if (rule == nullptr) return kExceptionWithoutRule;
  if (HasPorts(rule->mProtocol)) return "";
  // The source side's wording is the one users have always been shown.
  return target ? "Cannot apply 'Except' to port field, previous entry in list is not TCP or UDP."
                : "Cannot apply 'Except' to port field, previous entry in list is not TCP ok UDP.";
}

// Such an exception would name no address, port or object to leave out. The protocol is not
// considered, so setting only that is not enough, whereas a source port range of 25 to 25 is.
std::string EmptyExceptionMessage(const ACLEntry& e) {
  if (e.Access() != ACLExcept || e.mSourceIsService || e.mTargetIsService || e.mSourceIsNetwork ||
      e.mTargetIsNetwork || !AllPorts(e.mSourcePort1, e.mSourcePort2) || !AllPorts(e.mTargetPort1, e.mTargetPort2) ||
      e.mSourceCIDR != 0 || e.mTargetCIDR != 0) {
    return "";
  }
  return "Must specify a service or network for an exception rule";
}

// Does not look for include cycles; a caller placing an include asks SublistCycleMessage as well.
std::string EntryRuleMessage(const ACLEntry& entry, const ACLEntry* above, StoredListLookup lookup) {
  StoredLists stored(lookup);
  return EntryMessage(stored, entry, above);
}

// Stops at the first entry with a message, in list order. The cycle search runs once at the end,
// over all includes together.
std::string ListEditRuleMessage(const AppList& list, const ACLList* replaced, StoredListLookup lookup) {
  StoredLists stored(lookup);
  if (replaced != nullptr) stored.Keep(*replaced);
  for (const ACLEntry* e = list.GetList(); e != nullptr; e = e->Next()) {
    const std::string message = EntryMessage(stored, *e, e->mPrev);
    if (!message.empty()) return message;
  }
  return IncludeCycleMessage(list.GetID(), IncludedIds(list), stored.Lookup());
}

int RemoveEntryWithExceptions(ACLList& list, ACLEntry* entry) {
  int count = 1;
  if (entry->Access() != ACLExcept) {
    // Each removal brings the following entry up to Next, so the loop ends at the first one that
    // is no exception. The rule goes last because its link is needed until then; a rule with two
    // exceptions answers 3, a lone exception 1.
    while (entry->Next() != nullptr && entry->Next()->Access() == ACLExcept) {
      list.Remove(entry->Next(), true);
      ++count;
    }
  }
  list.Remove(entry, true);
  return count;
}
