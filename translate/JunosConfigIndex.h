#ifndef VANTREL_TRANSLATE_JUNOSCONFIGINDEX_H
#define VANTREL_TRANSLATE_JUNOSCONFIGINDEX_H

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A JUNOS configuration read once for the conversion of any number of its
// filters: comments protected, then one walk finds every filter body under
// "firewall" and "family inet" or "family inet6" (configuration groups
// included) and every prefix list under "policy-options", in text order.
// A conversion then reads its own filter's body and the prefix lists only,
// never the whole text again.
class JunosPrefixLists;

class JunosConfigIndex {
 public:
  // A filter's body stays where it lies in the protected text the index
  // keeps: the index holds that one copy of the configuration and no other.
  struct Filter {
    const char* begin;
    const char* end;
    unsigned long line;  // line ends before the body's text in the whole configuration
    std::string Body() const;
  };

  explicit JunosConfigIndex(const char* text);
  ~JunosConfigIndex();
  JunosConfigIndex(const JunosConfigIndex&) = delete;
  JunosConfigIndex& operator=(const JunosConfigIndex&) = delete;

  // The first filter of that name, written plain or quoted, that a search of
  // the family's filters meets; null when there is none.
  const Filter* FindFilter(const std::string& name, bool ipv6) const;
  // The configuration with its comments protected, as the index read it.
  const std::string& ProtectedText() const { return mText; }
  // Name and body of every prefix list, in the order the text holds them.
  const std::vector<std::pair<std::string, std::string>>& PrefixLists() const { return mPrefixLists; }
  // The prefix lists read into addresses, on the first call only: every
  // filter converted from this configuration shares them.
  const JunosPrefixLists& ParsedPrefixLists() const;

 private:
  typedef std::unordered_map<std::string, size_t> FilterNames;
  void Walk(const char* begin, const char* end, unsigned reach, unsigned depth, unsigned long line);
  void AddFilter(const std::string& header, const char* begin, const char* end, unsigned reach, unsigned long line);
  const Filter* FindFirst(const FilterNames& names, const std::string& plain, const std::string& quoted) const;

  std::string mText;  // the configuration with its comments protected
  std::vector<Filter> mFilters;
  FilterNames mInet;
  FilterNames mInet6;
  std::vector<std::pair<std::string, std::string>> mPrefixLists;
  mutable std::unique_ptr<JunosPrefixLists> mParsedPrefixLists;
};

#endif
