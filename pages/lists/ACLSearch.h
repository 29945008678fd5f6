#ifndef VANTREL_PAGES_LISTS_ACLSEARCH_H
#define VANTREL_PAGES_LISTS_ACLSEARCH_H

#include <string>

#include "acl/ACLEntry.h"
#include "records/AppList.h"

class ACLList;
class cpStringArray;

// A search over the entries of a list: a rule (the ACLEntry part) and the
// relation an entry must have to it. The pattern's own object references are
// resolved in mParentList, an entry's in the list it belongs to.
class ACLSearch : public ACLEntry {
 public:
  static constexpr int kMatchTypeIntersection = 0;  // the entry overlaps the rule
  static constexpr int kMatchTypeSuperset = 1;      // the entry contains the rule
  static constexpr int kMatchTypeSubset = 2;        // the entry lies within the rule
  static constexpr int kMatchTypeExact = 3;         // the entry equals the rule field by field

  ACLSearch();
  // A pattern that finds the entries lying within the given rule.
  explicit ACLSearch(ACLEntry* entry);
  virtual ~ACLSearch();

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

  // The pattern in the current user's settings, and back. Loading resolves
  // the object references, so a pattern read back matches as it did when
  // it was posted.
  bool SavePrefs();
  void LoadPrefs();
  // Copies the stored objects the pattern refers to into mParentList; false
  // when one of them could not be loaded (it is then left empty).
  bool SetupParent();
  // Reads the posted search form; one message per unreadable field.
  void GetSearchFields(cpStringArray& errors);

  bool mIgnoreAction = true;  // entries' access types are not compared
  int mMatchType = kMatchTypeIntersection;
  AppList mParentList;

 private:
  void ReadPostedAccess(cpStringArray& errors);
  void ReadPostedNetwork(cpStringArray& errors, bool target);
  void ReadPostedPorts(cpStringArray& errors, bool target);
  void CheckExceptPorts(cpStringArray& errors) const;
};

// out becomes a copy of in holding only the entries that match the filter
// (wildcards, case folded, against the entry's one-line text) or the pattern;
// a null filter or pattern takes no part. Entries keep their numbers.
void BuildMatchList(AppList& out, const AppList& in, ACLSearch* pattern, const std::string* filter);

#endif
