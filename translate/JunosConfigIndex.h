#ifndef VANTREL_TRANSLATE_JUNOSCONFIGINDEX_H
#define VANTREL_TRANSLATE_JUNOSCONFIGINDEX_H

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "translate/JunosStatements.h"

// A JUNOS configuration read once for the conversion of any number of its
// filters: comments protected (a text without comments is read where it
// lies, not copied), then one walk finds every filter body under
// "firewall" and "family inet" or "family inet6", in the configuration and
// in each configuration group, the groups applied where they stand, and
// every prefix list under "policy-options", in text order. A conversion
// then reads its own filter's bodies and the prefix lists only, never the
// whole text again.
class JunosPrefixLists;

class JunosConfigIndex {
 public:
  // A filter's body stays where it lies in the protected text: the index
  // holds at most that one copy of the configuration.
  struct Filter {
    const char* begin;
    const char* end;
    unsigned long line;  // line ends before the body's text in the whole configuration
    // The groups applied to the filter where it stands, the nearest first.
    std::vector<std::string> applied;
    std::string Body() const;
  };
  // One definition of a filter in effect, with the group it comes from ("":
  // the configuration's own).
  struct Part {
    const Filter* filter;
    std::string group;
  };

  // The index keeps its own copy of the text.
  explicit JunosConfigIndex(const char* text);
  explicit JunosConfigIndex(std::string&& text);
  // For a caller that keeps the text anyway: a text without comments is
  // read where it lies, and must then outlive the index unchanged.
  struct ReadInPlace {};
  JunosConfigIndex(ReadInPlace, std::string_view text);
  ~JunosConfigIndex();
  JunosConfigIndex(const JunosConfigIndex&) = delete;
  JunosConfigIndex& operator=(const JunosConfigIndex&) = delete;

  // The filter of that name, written plain or quoted, as the router runs it:
  // the configuration's own definition first, then the definitions of the
  // groups applied to it, in the order they apply. A group that is not
  // applied contributes nothing; empty when no definition is in effect.
  // The groups "re0" and "re1" apply on their routing engine only, "node0"
  // and "node1" (or "${node}") on their cluster node only: when the filter
  // differs between them, an import cannot know which one runs, and the
  // result is empty with perNode set.
  std::vector<Part> FindFilter(const std::string& name, bool ipv6, bool* perNode = nullptr) const;
  // The groups that define a filter of that name, applied or not, in no
  // particular order: to say why a filter is not in effect.
  std::vector<std::string> GroupsDefining(const std::string& name, bool ipv6) const;
  // The configuration with its comments protected, as the index read it.
  std::string_view ProtectedText() const { return mText; }
  // Where each block of the protected text closes.
  const junos::BlockEnds& Blocks() const { return mBlocks; }
  // Name and body of every prefix list, in the order the text holds them.
  const std::vector<std::pair<std::string, std::string>>& PrefixLists() const { return mPrefixLists; }
  // The prefix lists read into addresses, on the first call only: every
  // filter converted from this configuration shares them.
  const JunosPrefixLists& ParsedPrefixLists() const;

 private:
  typedef std::unordered_map<std::string, size_t> FilterNames;
  // The filters of one family found in the configuration or in one group.
  struct Definitions {
    FilterNames names[2];  // inet, inet6
  };
  // Where the walk stands: the group being read ("" for the configuration)
  // and the groups applied at that level, the nearest first.
  struct Scope {
    std::string group;
    std::vector<std::string> applied;
  };
  void Walk(const char* begin, const char* end, unsigned reach, unsigned depth, unsigned long line,
            const Scope& outer);
  void AddFilter(const std::string& header, const char* begin, const char* end, unsigned reach, unsigned long line,
                 const Scope& scope);
  const Filter* FindFirst(const FilterNames& names, const std::string& plain, const std::string& quoted) const;
  const Filter* FindInGroup(const std::string& group, const std::string& name, bool ipv6) const;
  std::vector<Part> PartsOf(const Filter* own, const std::vector<std::string>& applied, const std::string& name,
                            bool ipv6) const;

  void Read();

  std::string mProtected;  // the configuration with its comments protected, when the index holds it
  std::string_view mText;  // the configuration read: mProtected, or the caller's text without comments
  junos::BlockEnds mBlocks;
  bool mAppliesGroups = false;  // whether the text names "apply-groups" at all
  std::vector<Filter> mFilters;
  Definitions mOwn;
  std::unordered_map<std::string, Definitions> mGroups;
  // The groups applied where a filter of each family would stand.
  std::vector<std::string> mFamilyApplied[2];
  std::vector<std::pair<std::string, std::string>> mPrefixLists;
  mutable std::unique_ptr<JunosPrefixLists> mParsedPrefixLists;
};

#endif
