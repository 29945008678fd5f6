#include "translate/JunosConfigIndex.h"

#include <string.h>

#include <algorithm>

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

std::string Unquoted(const std::string& name) {
  return name.size() >= 2 && name.front() == '"' && name.back() == '"' ? name.substr(1, name.size() - 2) : name;
}

// The groups applied at a level: its own "apply-groups", nearest first,
// then those applied around it, less those its "apply-groups-except" names.
std::vector<std::string> AppliedGroups(const char* begin, const char* end, const std::vector<std::string>& outer) {
  std::vector<std::string> applied, excepted;
  LevelValues(applied, begin, end, "apply-groups");
  LevelValues(excepted, begin, end, "apply-groups-except");
  for (const std::string& group : outer) {
    if (std::find(applied.begin(), applied.end(), group) == applied.end()) applied.push_back(group);
  }
  applied.erase(std::remove_if(applied.begin(), applied.end(),
                               [&excepted](const std::string& group) {
                                 return std::find(excepted.begin(), excepted.end(), group) != excepted.end();
                               }),
                applied.end());
  return applied;
}

// Groups the router applies on one routing engine or one cluster node only.
const char* const kEngineGroups[] = {"re0", "re1"};
const char* const kNodeGroups[] = {"node0", "node1"};
const char kOwnNodeGroup[] = "${node}";  // the cluster node's own group

bool IsOneOf(const std::string& group, const char* const (&names)[2]) { return group == names[0] || group == names[1]; }

// The engines (or nodes) an import must consider: both when the applied
// groups name either, else one that stands for any.
std::vector<std::string> Candidates(const std::vector<std::string>& applied, const char* const (&names)[2],
                                    bool ownNode) {
  for (const std::string& group : applied) {
    if (IsOneOf(group, names) || (ownNode && group == kOwnNodeGroup)) return {names[0], names[1]};
  }
  return {std::string()};
}

// The applied groups in effect on one routing engine and cluster node.
std::vector<std::string> OnNode(const std::vector<std::string>& applied, const std::string& engine,
                                const std::string& node) {
  std::vector<std::string> groups;
  for (const std::string& group : applied) {
    std::string effective = group == kOwnNodeGroup ? node : group;
    bool elsewhere = (IsOneOf(effective, kEngineGroups) && effective != engine) ||
                     (IsOneOf(effective, kNodeGroups) && effective != node);
    if (effective.empty() || elsewhere) continue;
    if (std::find(groups.begin(), groups.end(), effective) == groups.end()) groups.push_back(effective);
  }
  return groups;
}

bool SameFilter(const std::vector<JunosConfigIndex::Part>& a, const std::vector<JunosConfigIndex::Part>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].filter != b[i].filter && a[i].filter->Body() != b[i].filter->Body()) return false;
  }
  return true;
}

}  // namespace

// Copying a configuration of many megabytes costs a page fault every 4 KB;
// most hold no comment, and are read as they are.
JunosConfigIndex::JunosConfigIndex(ReadInPlace, std::string_view text) : mBlocks(nullptr, nullptr) {
  if (ProtectsNothing(text)) {
    mText = text;
  } else {
    mProtected = ProtectComments(text);
    mText = mProtected;
  }
  Read();
}

JunosConfigIndex::JunosConfigIndex(const char* text)
    : mProtected(ProtectComments(text ? text : "")), mText(mProtected), mBlocks(nullptr, nullptr) {
  Read();
}

JunosConfigIndex::JunosConfigIndex(std::string&& text)
    : mProtected(ProtectsNothing(text) ? std::move(text) : ProtectComments(text)),
      mText(mProtected),
      mBlocks(nullptr, nullptr) {
  Read();
}

void JunosConfigIndex::Read() {
  mBlocks = BlockEnds(mText.data(), mText.data() + mText.size());
  // The library's memmem passes over the many words that begin like the
  // keyword faster than a search for its first letter does.
  static constexpr std::string_view kApplyGroups = "apply-groups";
  mAppliesGroups = memmem(mText.data(), mText.size(), kApplyGroups.data(), kApplyGroups.size()) != nullptr;
  Walk(mText.data(), mText.data() + mText.size(), kEverything, kSearchDepth, 0, Scope());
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
// Configuration groups are walked apart: what they define is in effect only
// where they are applied.
void JunosConfigIndex::Walk(const char* begin, const char* end, unsigned reach, unsigned depth, unsigned long line,
                            const Scope& outer) {
  if (depth == 0 || reach == 0) return;
  Scope scope{outer.group, outer.applied};
  if (mAppliesGroups && scope.group.empty()) scope.applied = AppliedGroups(begin, end, outer.applied);
  if (scope.group.empty()) {
    if (reach & kInet) mFamilyApplied[0] = scope.applied;
    if (reach & kInet6) mFamilyApplied[1] = scope.applied;
  }
  Statements statements;
  SplitStatements(statements, begin, end, false, &mBlocks);
  for (const Statement& statement : statements) {
    const std::string& header = statement.header;
    const unsigned long at = line + statement.line;
    const char* bodyBegin = statement.bodyBegin;
    const char* bodyEnd = statement.bodyEnd;
    if (header.compare(0, sizeof kFilterWord - 1, kFilterWord) == 0) {
      AddFilter(header, bodyBegin, bodyEnd, reach, at, scope);
    } else if (cpCompareWithFilter(false, header.c_str(), "prefix-list *")) {
      if (reach & kPrefixLists) mPrefixLists.emplace_back(header.substr(kPrefixListWordLength), BodyText(statement));
    } else if (header == "policy-options") {
      Walk(bodyBegin, bodyEnd, reach & kPrefixLists, depth - 1, at, scope);
    } else if (header == "firewall") {
      Walk(bodyBegin, bodyEnd, reach & (kInet | kInet6), depth - 1, at, scope);
    } else if (header == "family inet" || header == "family inet6") {
      Walk(bodyBegin, bodyEnd, reach & (header == "family inet" ? kInet : kInet6), depth - 1, at, scope);
    } else if (header == "groups" && scope.group.empty()) {
      Statements groups;
      SplitStatements(groups, bodyBegin, bodyEnd, false, &mBlocks);
      for (const Statement& group : groups) {
        Walk(group.bodyBegin, group.bodyEnd, reach, depth - 1, at + group.line, Scope{Unquoted(group.header), {}});
      }
    }
  }
}

// The first filter of a name wins, as a search in text order would find it.
void JunosConfigIndex::AddFilter(const std::string& header, const char* begin, const char* end, unsigned reach,
                                 unsigned long line, const Scope& scope) {
  if (!(reach & (kInet | kInet6))) return;
  Definitions& definitions = scope.group.empty() ? mOwn : mGroups[scope.group];
  size_t index = mFilters.size();
  bool added = false;
  if (reach & kInet) added |= definitions.names[0].emplace(header, index).second;
  if (reach & kInet6) added |= definitions.names[1].emplace(header, index).second;
  if (!added) return;
  Filter filter{begin, end, line, {}};
  if (scope.group.empty()) filter.applied = mAppliesGroups ? AppliedGroups(begin, end, scope.applied) : scope.applied;
  mFilters.push_back(std::move(filter));
}

std::vector<JunosConfigIndex::Part> JunosConfigIndex::FindFilter(const std::string& name, bool ipv6,
                                                                 bool* perNode) const {
  const Filter* own = FindFirst(mOwn.names[ipv6 ? 1 : 0], kFilterWord + name, kFilterWord + ConfigName(name));
  const std::vector<std::string>& applied = own ? own->applied : mFamilyApplied[ipv6 ? 1 : 0];
  if (perNode) *perNode = false;
  std::vector<Part> parts;
  bool first = true;
  for (const std::string& engine : Candidates(applied, kEngineGroups, false)) {
    for (const std::string& node : Candidates(applied, kNodeGroups, true)) {
      std::vector<Part> candidate = PartsOf(own, OnNode(applied, engine, node), name, ipv6);
      if (!first && !SameFilter(parts, candidate)) {
        if (perNode) *perNode = true;
        return {};
      }
      if (first) parts = std::move(candidate);
      first = false;
    }
  }
  return parts;
}

std::vector<JunosConfigIndex::Part> JunosConfigIndex::PartsOf(const Filter* own, const std::vector<std::string>& applied,
                                                              const std::string& name, bool ipv6) const {
  std::vector<Part> parts;
  if (own) parts.push_back(Part{own, std::string()});
  for (const std::string& group : applied) {
    if (const Filter* inherited = FindInGroup(group, name, ipv6)) parts.push_back(Part{inherited, group});
  }
  return parts;
}

std::vector<std::string> JunosConfigIndex::GroupsDefining(const std::string& name, bool ipv6) const {
  std::vector<std::string> groups;
  for (const auto& group : mGroups) {
    if (FindInGroup(group.first, name, ipv6)) groups.push_back(group.first);
  }
  return groups;
}

// A group may name its filter by a wildcard ("filter <*>"), which then
// stands for every filter of that family where the group applies.
const JunosConfigIndex::Filter* JunosConfigIndex::FindInGroup(const std::string& group, const std::string& name,
                                                              bool ipv6) const {
  auto definitions = mGroups.find(group);
  if (definitions == mGroups.end()) return nullptr;
  const FilterNames& names = definitions->second.names[ipv6 ? 1 : 0];
  if (const Filter* exact = FindFirst(names, kFilterWord + name, kFilterWord + ConfigName(name))) return exact;
  const Filter* first = nullptr;
  for (const auto& named : names) {
    const std::string& header = named.first;
    size_t open = sizeof kFilterWord - 1;
    if (header.size() < open + 2 || header[open] != '<' || header.back() != '>') continue;
    std::string pattern = header.substr(open + 1, header.size() - open - 2);
    if (!cpCompareWithFilter(false, name.c_str(), pattern.c_str())) continue;
    if (!first || named.second < static_cast<size_t>(first - mFilters.data())) first = &mFilters[named.second];
  }
  return first;
}

const JunosConfigIndex::Filter* JunosConfigIndex::FindFirst(const FilterNames& names, const std::string& plain,
                                                            const std::string& quoted) const {
  auto a = names.find(plain), b = names.find(quoted);
  size_t first = mFilters.size();
  if (a != names.end()) first = a->second;
  if (b != names.end() && b->second < first) first = b->second;
  return first < mFilters.size() ? &mFilters[first] : nullptr;
}
