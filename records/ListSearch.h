#ifndef VANTREL_RECORDS_LISTSEARCH_H
#define VANTREL_RECORDS_LISTSEARCH_H

#include <optional>
#include <string>

#include "acl/ACLEntry.h"
#include "records/AppList.h"

class ACLList;

// A search over the entries of a list: a rule (the ACLEntry part) and the
// relation an entry must have to it. The pattern's own object references are
// resolved in mParentList, an entry's in the list it belongs to.
class EntryPattern : public ACLEntry {
 public:
  static constexpr int kMatchTypeIntersection = 0;  // the entry overlaps the rule
  static constexpr int kMatchTypeSuperset = 1;      // the entry contains the rule
  static constexpr int kMatchTypeSubset = 2;        // the entry lies within the rule
  static constexpr int kMatchTypeExact = 3;         // the entry equals the rule field by field

  EntryPattern() = default;
  EntryPattern(const ACLEntry& rule, int matchType);
  virtual ~EntryPattern() = default;

  // Whether the entry, one of list's (which resolves its references), matches.
  // A match type outside 0-3 matches nothing.
  bool Matches(ACLList* list, ACLEntry& entry);
  bool IsIntersection(ACLList* list, ACLEntry& entry);
  bool IsSuperset(ACLList* list, ACLEntry& entry);
  bool IsSubset(ACLList* list, ACLEntry& entry);
  bool IsExact(ACLEntry& entry);

  // By name: exact, then ignoring case, then a unique lower-case prefix.
  bool SetMatchType(const std::string& name);
  void SetMatchType(int type) { mMatchType = type; }
  int GetMatchType() const { return mMatchType; }
  // The name of a type, clamped into 0-3.
  static std::string GetMatchTypeDesc(int type);

  // Copies the stored objects the pattern refers to into mParentList; false
  // when one of them could not be loaded (it is then left empty).
  bool SetupParent();

  bool mIgnoreAction = true;  // entries' access types are not compared
  int mMatchType = kMatchTypeIntersection;
  AppList mParentList;
};

// What a list search looks for; either part may be left out.
struct ListSearchCriteria {
  // Wildcards (PrepareFilterString), letter case folded, against each
  // entry's one-line text.
  std::optional<std::string> filter;
  // Its objects resolved (SetupParent).
  std::optional<EntryPattern> pattern;
};

// out becomes a copy of in holding only the entries that match the filter
// or the pattern. Entries keep their numbers.
void BuildMatchList(AppList& out, const AppList& in, ListSearchCriteria criteria);

#endif
