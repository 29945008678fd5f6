#include "translate/JunosConfigIndex.h"

#include "base/cpCompareWithFilter.h"
#include "translate/JunosPrefixLists.h"
#include "translate/JunosStatements.h"

using namespace junos;

namespace {

// Levels a filter or prefix-list search may enter: configuration groups,
// "firewall", "family" and "policy-options" nest only a few deep.
const unsigned kSearchDepth = 6;

// Which searches a block is part of: the filters of each family, the prefix lists.
enum Reach : unsigned { kInet = 1, kInet6 = 2, kPrefixLists = 4, kEverything = 7 };

const char kFilterWord[] = "filter ";
const size_t kPrefixListWordLength = 12;  // "prefix-list "

}  // namespace

JunosConfigIndex::JunosConfigIndex(const char* text) : mText(ProtectComments(text ? text : "")) {
  Walk(mText.c_str(), mText.c_str() + mText.size(), kEverything, kSearchDepth, 0);
}

JunosConfigIndex::~JunosConfigIndex() = default;

const JunosPrefixLists& JunosConfigIndex::ParsedPrefixLists() const {
  if (!mParsedPrefixLists) mParsedPrefixLists.reset(new JunosPrefixLists(mPrefixLists));
  return *mParsedPrefixLists;
}

std::string JunosConfigIndex::Filter::Body() const {
  if (begin == end) return ";";
  return std::string(begin, end);
}

// Blocks are entered where they stand in the protected text, never copied.
void JunosConfigIndex::Walk(const char* begin, const char* end, unsigned reach, unsigned depth, unsigned long line) {
  if (depth == 0 || reach == 0) return;
  Statements statements;
  SplitStatements(statements, begin, end, false);
  for (const Statement& statement : statements) {
    const std::string& header = statement.header;
    const unsigned long at = line + statement.line;
    const char* bodyBegin = statement.bodyBegin;
    const char* bodyEnd = statement.bodyEnd;
    if (header.compare(0, sizeof kFilterWord - 1, kFilterWord) == 0) {
      AddFilter(header, bodyBegin, bodyEnd, reach, at);
    } else if (cpCompareWithFilter(false, header.c_str(), "prefix-list *")) {
      if (reach & kPrefixLists) mPrefixLists.emplace_back(header.substr(kPrefixListWordLength), BodyText(statement));
    } else if (header == "policy-options") {
      Walk(bodyBegin, bodyEnd, reach & kPrefixLists, depth - 1, at);
    } else if (header == "firewall") {
      Walk(bodyBegin, bodyEnd, reach & (kInet | kInet6), depth - 1, at);
    } else if (header == "family inet" || header == "family inet6") {
      Walk(bodyBegin, bodyEnd, reach & (header == "family inet" ? kInet : kInet6), depth - 1, at);
    } else if (header == "groups") {
      Statements groups;
      SplitStatements(groups, bodyBegin, bodyEnd, false);
      for (const Statement& group : groups) Walk(group.bodyBegin, group.bodyEnd, reach, depth - 1, at + group.line);
    }
  }
}

// The first filter of a name wins, as a search in text order would find it.
void JunosConfigIndex::AddFilter(const std::string& header, const char* begin, const char* end, unsigned reach,
                                 unsigned long line) {
  if (!(reach & (kInet | kInet6))) return;
  size_t index = mFilters.size();
  bool added = false;
  if (reach & kInet) added |= mInet.emplace(header, index).second;
  if (reach & kInet6) added |= mInet6.emplace(header, index).second;
  if (added) mFilters.push_back(Filter{begin, end, line});
}

const JunosConfigIndex::Filter* JunosConfigIndex::FindFilter(const std::string& name, bool ipv6) const {
  return FindFirst(ipv6 ? mInet6 : mInet, kFilterWord + name, kFilterWord + ConfigName(name));
}

const JunosConfigIndex::Filter* JunosConfigIndex::FindFirst(const FilterNames& names, const std::string& plain,
                                                            const std::string& quoted) const {
  auto a = names.find(plain), b = names.find(quoted);
  size_t first = mFilters.size();
  if (a != names.end()) first = a->second;
  if (b != names.end() && b->second < first) first = b->second;
  return first < mFilters.size() ? &mFilters[first] : nullptr;
}
