#ifndef VANTREL_TRANSLATE_JUNOSPARSER_H
#define VANTREL_TRANSLATE_JUNOSPARSER_H

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ImportRefusal.h"
#include "base/cpStringArray.h"
#include "translate/JunosStatements.h"

class JunosConfigIndex;
class JunosPrefixLists;

// Reads one named firewall filter of a JUNOS configuration (its whole
// hierarchical text) into a list: one rule per combination of the values a
// term's match conditions name, prefix lists resolved into addresses. The
// message text receives warnings and the reasons terms were left out, on
// success too. Nothing is written to the list unless the answer is true. A
// term left out that discards or rejects, or whose action is not known,
// refuses the whole filter: the answer is false and the messages name it.
bool ConvertJuniperData(ACLList& list, std::string& messages, const char* text, const std::string& filterName,
                        bool ipv6);
// As above; *found tells whether the filter was found at all.
bool ConvertJuniperData(ACLList& list, std::string& messages, const char* text, const std::string& filterName,
                        bool ipv6, bool* found);
// The same for a configuration indexed once, for the conversion of many of its filters.
bool ConvertJuniperData(ACLList& list, std::string& messages, const JunosConfigIndex& config,
                        const std::string& filterName, bool ipv6, bool* found);
bool ConvertJuniperFile(ACLList& list, std::string& messages, const std::string& path, const std::string& filterName,
                        bool ipv6);

// The converter is itself the list under construction; it lives for one
// conversion. Prefix lists become its network objects until the end.
class ConvertJuniper : public ACLList {
 public:
  ConvertJuniper() = default;

  // The named filter of the configuration, false when it has none.
  bool ReadFilter(const JunosConfigIndex& config, const std::string& filterName, bool ipv6);
  // Every prefix list of the configuration read into this converter's
  // network objects: the plain way, for one filter.
  bool ReadPrefixLists(const JunosConfigIndex& config);
  // The prefix lists already read for the whole configuration: a filter
  // takes copies of those it names only, and their messages.
  void UsePrefixLists(const JunosPrefixLists& lists);
  bool ParsePrefixList(const std::string& body, const std::string& name);
  bool ParseFilter(const char* body);
  // The terms of one definition of the filter, from the configuration
  // itself (group "") or from a group; terms holds the names read so far.
  // With blocks the body lies in the text they were found in, and is read there.
  void ParseTerms(std::string_view body, const junos::BlockEnds* blocks, const std::string& group,
                  std::unordered_set<std::string>& terms);
  // What every filter's rules go through once all its terms are read.
  void FinishFilter();
  bool ParseTerm(ACLList& term, std::string_view body, const std::string& termName);
  // The term's "from" block; a condition that cannot be read, or one this
  // reader does not know, fails the term (an ignored condition would widen it).
  bool ParseFromField(ACLList& term, std::string_view body, const std::string& termName);
  bool ParsePrefixListField(ACLList& term, std::string_view body, bool source);
  void ImplyProtocols();
  bool SplitProtocolLessPorts();
  bool LeaveOutRulesMatchingNothing();
  bool CheckTypesWithoutCodes();
  // Replaces every prefix-list reference by one rule per prefix and drops the
  // prefix lists.
  void ReplacePrefixListReferences();
  // Moves the rules and the name into the caller's list.
  void MoveInto(ACLList& list);
  std::string MakeErrString() const;
  bool Refused() const { return !mRefusal.empty(); }

 private:
  cpStringArray mErrors;
  ImportRefusal mRefusal;
  bool mIPv6 = false;
  unsigned long mLine = 0;      // line ends before the text being read, in the whole configuration
  unsigned long mTermLine = 0;  // the line of the term being read, counted from 1
  int mNextNetworkID = 1;
  const JunosPrefixLists* mPrefixLists = nullptr;
  std::unordered_set<unsigned int> mCopiedLists;  // ids of the shared prefix lists copied in
  // The blocks of the text the terms being read lie in; null when they lie elsewhere.
  const junos::BlockEnds* mBlocks = nullptr;
  // The levels of a term as they are cut, kept from one term to the next so
  // that reading a term makes no new array of statements for each.
  struct TermLevels {
    junos::Statements term, actions, written;
    std::vector<junos::Statement*> conditions;  // the first writing of each kind, in written
  };
  TermLevels mLevels;
  bool mGroupsFollow = false;  // whether groups' terms follow the filter's own, to be checked against them
  const JunosConfigIndex* mConfig = nullptr;  // where filters that terms refer to are looked up
  // The filters being read, the outermost first: a reference to one of them is a cycle.
  std::vector<std::string> mReading;
  unsigned int mReferencesFollowed = 0;

  bool ReadDefinitions(const std::string& filterName);
  bool ReadReferencedFilter(std::string_view body, const std::string& termName);
  static bool HoldsMatchOrAction(std::string_view body);
  const ACLList* FindPrefixList(const std::string& name);
  bool InheritsTerm(const std::string& group, const std::string& name, std::unordered_set<std::string>& terms);
};

#endif
