/*
 * Checks that sub-lists including themselves, directly or through others, are found and named.
 * IncludeGraph builds a store of lists from a map of ids, and IncludeCycleMessage searches it
 * through the lookup, returning empty text when there is no cycle.
 */
#include "acl/SublistCycle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/acl/ACLTestUtil.h"

namespace {

// Lists by id, each with includes of the ids given; list 1 is named "one".
class IncludeGraph {
 public:
  explicit IncludeGraph(const std::map<unsigned int, std::vector<unsigned int>>& includes) {
    for (const auto& [id, ids] : includes) {
      auto list = std::make_unique<ACLList>();
      if (id == 1) list->SetComment("one");
      for (unsigned int included : ids) Add(*list, SublistRef(included));
      mLists[id] = std::move(list);
    }
  }
  // The returned function captures this, so the graph must outlive it. An unknown id gives null,
  // which is how a missing list looks to the search.
  SublistLookup Lookup() const {
    return [this](unsigned int id) -> const ACLList* {
      auto found = mLists.find(id);
      return found == mLists.end() ? nullptr : found->second.get();
    };
  }

 private:
  std::map<unsigned int, std::unique_ptr<ACLList>> mLists;
};

// The message names the direct include whose path loops, not the list that closes the loop: 9
// includes 2, then 2, 3, 4 and 9 again, and 2 is reported.
TEST(SublistCycle, AnIncludeLeadingBackIsNamed) {
  const struct {
    const char* name;
    std::map<unsigned int, std::vector<unsigned int>> store;
    unsigned int self;
    // These are the includes of self, passed separately, so self need not be in the store.
    std::vector<unsigned int> includes;
    const char* message;
  } cases[] = {
      {"itself", {{1, {}}}, 1, {1}, "Sub-list \"one\" includes itself"},
      {"through two others", {{2, {3}}, {3, {4}}, {4, {9}}}, 9, {2}, "Sub-list ID=2 includes itself"},
      {"a cycle below that misses the list", {{2, {3}}, {3, {2}}}, 9, {2}, "Sub-list ID=2 includes itself"},
      {"the first include that leads back", {{2, {}}, {1, {9}}}, 9, {2, 1}, "Sub-list \"one\" includes itself"},
      {"a shared sub-list is no cycle", {{2, {4}}, {3, {4}}, {4, {}}}, 9, {2, 3, 2}, ""},
      {"a missing list is not followed", {{2, {7}}}, 9, {2, 7}, ""},
      {"no includes", {}, 9, {}, ""},
  };
  for (const auto& c : cases) {
    IncludeGraph graph(c.store);
    EXPECT_EQ(c.message, IncludeCycleMessage(c.self, c.includes, graph.Lookup())) << c.name;
  }
}

TEST(SublistCycle, IncludesAreReadInListOrderWithoutComments) {
  ACLList list;
  Add(list, SublistRef(5));
  Add(list, Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0));
  // A commented-out include keeps its reference but includes nothing.
  ACLEntry& commented = Add(list, Comment("old include"));
  // Both fields are set by hand, so only the entry being a comment can keep 6 out of the result.
  commented.mHasSublist = true;
  commented.mSublistID = 6;
  Add(list, SublistRef(3));
  // 5 before 3 shows list order, not order by id.
  EXPECT_EQ((std::vector<unsigned int>{5, 3}), IncludedIds(list));
}

}  // namespace
