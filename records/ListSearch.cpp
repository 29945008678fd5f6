/*
 * Narrows a list to the entries that a text filter or a rule pattern picks out. BuildMatchList
 * copies the list and removes each entry that neither part accepts; the pattern part goes through
 * Matches, which hands the entry to the test for the chosen relation. The overlap and containment
 * tests resolve the rule's object references in mParentList and the entry's in its own list, so
 * SetupParent has to fill mParentList before a rule that names objects is matched. The exact test
 * compares ids and fields alone and needs neither list.
 */
#include "records/ListSearch.h"

#include "acl/ACLConflict.h"
#include "acl/ACLList.h"
#include "base/cpCompareWithFilter.h"
#include "base/cpLog.h"
#include "base/cpsStrings.h"

namespace {

// Indexed by the kMatchType constants, so the order must follow their values 0 to 3. The null
// entry marks the end for the name lookup, which is given no count.
const char* kMatchTypeNames[] = {"Intersection", "Superset", "Subset", "Exact", nullptr};

}  // namespace

EntryPattern::EntryPattern(const ACLEntry& rule, int matchType) : ACLEntry(&rule), mMatchType(matchType) {}

bool EntryPattern::Matches(ACLList* list, ACLEntry& entry) {
  switch (mMatchType) {
    case kMatchTypeIntersection:
      return IsIntersection(list, entry);
    case kMatchTypeSuperset:
      return IsSuperset(list, entry);
    case kMatchTypeSubset:
      return IsSubset(list, entry);
    case kMatchTypeExact:
      return IsExact(entry);
    default:
      return false;
  }
}

bool EntryPattern::IsIntersection(ACLList* list, ACLEntry& entry) {
  if (!list || !Intersects(mParentList, this, list, &entry)) return false;
  return mIgnoreAction || entry.mAccess == mAccess;
}

// The containing side comes first in the global IsSubset: here the entry with its list, then the
// rule. The member IsSubset below passes the two pairs the other way round. The :: is needed
// because that member hides the global function.
bool EntryPattern::IsSuperset(ACLList* list, ACLEntry& entry) {
  if (!list || !::IsSubset(*list, &entry, &mParentList, this, /*checkExcepts=*/true)) return false;
  return mIgnoreAction || entry.mAccess == mAccess;
}

bool EntryPattern::IsSubset(ACLList* list, ACLEntry& entry) {
  if (!list || !::IsSubset(mParentList, this, list, &entry, /*checkExcepts=*/true)) return false;
  return mIgnoreAction || entry.mAccess == mAccess;
}

namespace {

// One side's network: the same object, or the same address and prefix
// written out. A rule written out never equals one naming an object, even
// when the object-naming rule's unused address fields happen to agree.
bool SameNetwork(bool isNetworkA, unsigned int idA, const cpAddr_t& addrA, unsigned int cidrA, bool isNetworkB,
                 unsigned int idB, const cpAddr_t& addrB, unsigned int cidrB) {
  if (isNetworkA != isNetworkB) return false;
  // Objects are equal by id only: two with the same contents but different ids do not match.
  if (isNetworkA) return idA == idB;
  return EqualAddr(addrA, addrB) && cidrA == cidrB;
}

bool SamePorts(bool isServiceA, unsigned int idA, unsigned int lowA, unsigned int highA, bool isServiceB,
               unsigned int idB, unsigned int lowB, unsigned int highB) {
  if (isServiceA != isServiceB) return false;
  if (isServiceA) return idA == idB;
  // Both ends of the range must agree, so 80-80 does not equal 80-90.
  return lowA == lowB && highA == highB;
}

}  // namespace

bool EntryPattern::IsExact(ACLEntry& e) {
  if (e.CommentOnly() || e.HasSublist() || e.mProtocol != mProtocol) return false;
  if (!SameNetwork(mSourceIsNetwork, mSourceNetworkID, mSource, mSourceCIDR, e.mSourceIsNetwork, e.mSourceNetworkID,
                   e.mSource, e.mSourceCIDR) ||
      !SameNetwork(mTargetIsNetwork, mTargetNetworkID, mTarget, mTargetCIDR, e.mTargetIsNetwork, e.mTargetNetworkID,
                   e.mTarget, e.mTargetCIDR)) {
    return false;
  }
  // ICMPv6 messages are not compared: only ICMP rules carry a type the
  // search form can name for both families alike.
  if (mProtocol == kProtoICMP && (e.mICMPType != mICMPType || e.mICMPCode != mICMPCode)) return false;
  // For a protocol without ports the port fields are ignored, whatever they hold.
  if (HasPorts(mProtocol) &&
      (!SamePorts(mSourceIsService, mSourceServiceID, mSourcePort1, mSourcePort2, e.mSourceIsService,
                  e.mSourceServiceID, e.mSourcePort1, e.mSourcePort2) ||
       !SamePorts(mTargetIsService, mTargetServiceID, mTargetPort1, mTargetPort2, e.mTargetIsService,
                  e.mTargetServiceID, e.mTargetPort1, e.mTargetPort2))) {
    return false;
  }
  return mIgnoreAction || e.mAccess == mAccess;
}

bool EntryPattern::SetMatchType(const std::string& name) {
  unsigned int index = 0;
  // "sup" selects 1 and "sub" 2, while "su" begins both names and so is not unique. A name that
  // fails leaves the match type as it was.
  if (!cpsTextToIndex(index, name, kMatchTypeNames, /*ignoreCase=*/true, /*allowPrefix=*/true)) return false;
  mMatchType = static_cast<int>(index);
  return true;
}

std::string EntryPattern::GetMatchTypeDesc(int type) {
  // Clamping keeps the index off the closing null: 7 gives "Exact" and -1 "Intersection", though
  // Matches accepts no entry for either number.
  if (type < kMatchTypeIntersection) type = kMatchTypeIntersection;
  if (type > kMatchTypeExact) type = kMatchTypeExact;
  return kMatchTypeNames[type];
}

// With neither filter nor pattern set, every entry is removed and out ends up without entries. The
// criteria come by value because Matches is not const.
void BuildMatchList(AppList& out, const AppList& in, ListSearchCriteria criteria) {
  out = in;
  ACLEntry* next = nullptr;
  for (ACLEntry* e = out.GetList(); e; e = next) {
    // Read before the entry can be destroyed below.
    next = e->Next();
    bool keep = false;
    if (criteria.filter) {
      std::string line;
      out.PrintEntry(line, *e);
      keep = cpCompareWithFilter(/*ignoreCase=*/true, line.c_str(), criteria.filter->c_str());
    }
    if (!keep && criteria.pattern) keep = criteria.pattern->Matches(&out, *e);
    if (!keep) out.Remove(e, /*destroy=*/true);
  }
}

bool EntryPattern::SetupParent() {
  struct Reference {
    bool on;
    unsigned int id;
    cpPtrArray& objects;
    ACLListType type;
  };
  const Reference references[] = {
      {mSourceIsService, mSourceServiceID, mParentList.Services(), ACLListService},
      {mTargetIsService, mTargetServiceID, mParentList.Services(), ACLListService},
      {mSourceIsNetwork, mSourceNetworkID, mParentList.Networks(), ACLListNetwork},
      {mTargetIsNetwork, mTargetNetworkID, mParentList.Networks(), ACLListNetwork},
  };
  bool ok = true;
  for (const Reference& r : references) {
    if (!r.on) continue;
    // The pattern's own copy: inside the status daemon the list's lookup
    // answers the daemon's cached object, which must not be overwritten with
    // the stored version.
    ACLList* object = mParentList.ACLList::GetListByID(r.objects, r.id, /*create=*/true);
    // Set ahead of the load, so an object that fails to load still has its type.
    object->SetListType(r.type);
    AppList loaded;
    if (loaded.LoadSimple(static_cast<int>(r.id), /*includeDeleted=*/false).IsOk()) {
      object->CopyList(loaded);
    } else {
      cpDebug("search pattern: object %u could not be loaded", r.id);
      // The loop goes on, so the remaining references are still loaded.
      ok = false;
    }
  }
  return ok;
}
