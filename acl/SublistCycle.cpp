/*
 * Detects loops among sub-lists by recursing over their ids. IncludeCycleMessage runs a single
 * CycleWalk over the includes, so lists cleared for one stay cleared for the next. The walk gets
 * lists from the lookup and their ids from IncludedIds.
 */
#include "acl/SublistCycle.h"

#include <set>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"

namespace {

std::string ListLabel(const ACLList* list, unsigned int id) {
  if (list != nullptr && list->GetComment()[0] != '\0') return std::string("\"") + list->GetComment() + "\"";
  return "ID=" + std::to_string(id);
}

// Depth first; a list already walked to its end holds no cycle and is not
// walked again, so shared sub-lists cost one visit each.
class CycleWalk {
 public:
  CycleWalk(unsigned int selfId, const SublistLookup& lookup) : mLookup(lookup) { mPath.insert(selfId); }

  bool Reaches(unsigned int id) {
    if (mPath.count(id) != 0) return true;
    if (mDone.count(id) != 0) return false;
    const ACLList* list = mLookup(id);
    if (list == nullptr) return false;
    mPath.insert(id);
    for (unsigned int included : IncludedIds(*list)) {
      // Leaves mPath filled, so a walk that has answered true cannot be asked again.
      if (Reaches(included)) return true;
    }
    // Without this, a list included by two siblings would pass for a cycle.
    mPath.erase(id);
    mDone.insert(id);
    return false;
  }

 private:
  const SublistLookup& mLookup;
  std::set<unsigned int> mPath;
  std::set<unsigned int> mDone;
};

}  // namespace

std::vector<unsigned int> IncludedIds(const ACLList& list) {
  std::vector<unsigned int> ids;
  for (const ACLEntry* e = list.GetList(); e != nullptr; e = e->Next()) {
    if (e->HasSublist() && !e->CommentOnly()) ids.push_back(e->mSublistID);
  }
  return ids;
}

std::string IncludeCycleMessage(unsigned int selfId, const std::vector<unsigned int>& includes,
                                const SublistLookup& lookup) {
  CycleWalk walk(selfId, lookup);
  for (unsigned int id : includes) {
    // Names the include followed, not where the loop closes: if 2 includes 3 and 3 includes
    // itself, the message names 2.
    if (walk.Reaches(id)) return "Sub-list " + ListLabel(lookup(id), id) + " includes itself";
  }
  return "";
}
