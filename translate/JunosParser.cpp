#include "translate/JunosParser.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "acl/ACLUnroll.h"
#include "acl/acltext.h"
#include "base/cpFile.h"
#include "base/cpsStrings.h"
#include "translate/ImportText.h"
#include "translate/JunosConfigIndex.h"
#include "translate/JunosPrefixLists.h"
#include "translate/JunosRuleChain.h"
#include "translate/JunosStatements.h"

using namespace junos;

namespace {

const size_t kMaxMessageText = 15000;
// The router takes at most this many filter references in a filter; the
// bound also holds the reading of nested references to a few levels' work.
constexpr unsigned int kMaxFilterReferences = 256;
const char kGeneratedTermPrefix[] = "ACL";

bool HeaderBegins(const std::string& header, std::string_view lead) { return header.compare(0, lead.size(), lead) == 0; }

// Compared by length first, inline: a term's few statements are compared
// with several keywords each.
bool HeaderIs(const Statement& statement, std::string_view keyword) {
  return std::string_view(statement.header) == keyword;
}

// "ACL" and digits: the names the filter generator gives to unnamed terms.
bool IsGeneratedTermName(const std::string& name) {
  size_t n = strlen(kGeneratedTermPrefix);
  if (name.size() <= n || name.compare(0, n, kGeneratedTermPrefix) != 0) return false;
  for (size_t i = n; i < name.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The comments the filter generator writes to flag DNS and ICMP terms are
// not remarks of the rule.
bool IsGeneratorMarker(const std::string& comment) {
  for (const char* marker : {"DNS-FROM", "DNS-THEN", "ICMP-FROM", "ICMP-THEN"}) {
    if (comment == marker) return true;
  }
  return false;
}

// A comment kept as a remark reads as a Cisco remark does: letters stay, and
// control characters (the line ends of a comment over several lines among
// them) become blanks.
std::string RemarkOf(std::string comment) {
  BlankControlCharacters(comment);
  return comment;
}

// What a term's "then" does with the packets it matches. A term without a
// terminating action accepts them, as the device does.
struct TermAction {
  ACLAccessType access = ACLPermit;
  bool log = false;
  bool count = false;
  bool terminated = false;
  bool nextTerm = false;
  std::string unknown;  // the first action this reader does not know

  // Whether leaving the term out could let through what the device stops.
  bool MayDeny() const { return !nextTerm && (access == ACLDeny || !unknown.empty()); }
};

// Moves the line count of a reading to a statement's body for as long as
// the body is read.
// The blocks of the text being read, for as long as a filter's terms are read.
class BlocksScope {
 public:
  BlocksScope(const BlockEnds*& blocks, const BlockEnds* in) : mBlocks(blocks), mSaved(blocks) { mBlocks = in; }
  ~BlocksScope() { mBlocks = mSaved; }
  BlocksScope(const BlocksScope&) = delete;
  BlocksScope& operator=(const BlocksScope&) = delete;

 private:
  const BlockEnds*& mBlocks;
  const BlockEnds* mSaved;
};

class LineScope {
 public:
  LineScope(unsigned long& line, unsigned long at) : mLine(line), mSaved(line) { mLine = at; }
  ~LineScope() { mLine = mSaved; }
  LineScope(const LineScope&) = delete;
  LineScope& operator=(const LineScope&) = delete;

 private:
  unsigned long& mLine;
  unsigned long mSaved;
};

enum ActionEffect { kTerminate, kSetLog, kSetCount, kNextTerm, kModify };

struct Action {
  const char* word;  // the action's first word
  ActionEffect effect;
  ACLAccessType access;
};

// Actions that only mark, count, police or classify the packets leave the
// term's decision to a terminating action or to the default, accept.
const Action kActions[] = {
    {"accept", kTerminate, ACLPermit},  {"reject", kTerminate, ACLDeny},
    {"discard", kTerminate, ACLDeny},   {"routing-instance", kTerminate, ACLPermit},
    {"log", kSetLog, ACLPermit},        {"syslog", kSetLog, ACLPermit},
    {"count", kSetCount, ACLPermit},    {"next", kNextTerm, ACLPermit},
    {"sample", kModify, ACLPermit},     {"policer", kModify, ACLPermit},
    {"forwarding-class", kModify, ACLPermit}, {"loss-priority", kModify, ACLPermit},
    {"dscp", kModify, ACLPermit},       {"port-mirror", kModify, ACLPermit},
};

bool SameWord(std::string_view word, const char* name) {
  return word.size() == strlen(name) && strncasecmp(word.data(), name, word.size()) == 0;
}

const Action* FindAction(std::string_view text) {
  const std::string_view first = NextWord(text);
  for (const Action& action : kActions) {
    if (!SameWord(first, action.word)) continue;
    if (action.effect == kNextTerm && !SameWord(NextWord(text), "term")) return nullptr;
    return &action;
  }
  return nullptr;
}

// The device applies every action of a term whatever their order: a count or
// log behind "accept" marks the term as one before it does.
void ReadAction(TermAction& term, const std::string& text) {
  if (cpsStringIsAllWhitespace(text.c_str())) return;
  const Action* action = FindAction(text);
  if (action && action->effect == kSetLog) term.log = true;
  if (action && action->effect == kSetCount) term.count = true;
  if (term.terminated) return;
  if (!action) {
    if (term.unknown.empty()) term.unknown = text;
    return;
  }
  if (action->effect == kNextTerm) term.nextTerm = term.terminated = true;
  if (action->effect == kTerminate) {
    term.access = action->access;
    term.terminated = true;
  }
}

// "then accept;" comes as one action, "then { count c; accept; }" as a block
// of them; the first terminating one answers the term.
void ReadThenField(TermAction& term, std::string_view body, Statements& actions) {
  SplitLevelStatements(actions, body.data(), body.data() + body.size());
  for (const Statement& action : actions) ReadAction(term, action.header);
}

// A terminating action decides the term even when an action before it is
// not known; without one, an unknown action may be the one that decides.
bool Decided(const TermAction& action) { return action.terminated || action.unknown.empty(); }

void ApplyAction(ACLList& term, const TermAction& action) {
  if (action.nextTerm) {
    term.clear();
    return;
  }
  for (ACLEntry* rule = term.GetList(); rule; rule = rule->Next()) {
    if (rule->mAccess == ACLExcept) continue;
    rule->mAccess = action.access;
    rule->mLog = rule->mLog || action.log;
    rule->mCount = rule->mCount || action.count;
  }
}

// The router merges the "from" blocks of a term into one, so their
// conditions are read as one block: a condition given in two of them joins
// its values as it does within one. merged holds the text when there are
// several.
std::string_view FromConditions(const Statements& statements, std::string& merged) {
  std::string_view first;
  size_t blocks = 0;
  for (const Statement& statement : statements) {
    if (!HeaderIs(statement, "from")) continue;
    const std::string_view body = BodyOf(statement);
    if (++blocks == 1) {
      first = body;
      continue;
    }
    if (blocks == 2) merged.assign(first.data(), first.size());
    merged.append(";").append(body.data(), body.size());
  }
  return blocks > 1 ? std::string_view(merged) : first;
}

bool RestrictsPorts(const ACLEntry& rule) {
  return rule.mSourcePort1 != CP_MIN_PORT || rule.mTargetPort1 != CP_MIN_PORT || rule.mSourcePort2 != CP_MAX_PORT ||
         rule.mTargetPort2 != CP_MAX_PORT;
}

void SetChainProtocol(EntryVector& entries, size_t index, size_t count, unsigned char protocol) {
  for (size_t k = 0; k < count; ++k) entries[index + k]->mProtocol = protocol;
}

}  // namespace

bool ConvertJuniper::ReadFilter(const JunosConfigIndex& config, const std::string& filterName, bool ipv6) {
  SetComment(filterName);
  mIPv6 = ipv6;
  mConfig = &config;
  if (!ReadDefinitions(filterName)) {
    for (const std::string& group : config.GroupsDefining(filterName, ipv6)) {
      mErrors.Construct("Filter %s not found in effect: group %s defines it but is not applied there\n",
                        filterName.c_str(), group.c_str());
    }
    return false;
  }
  FinishFilter();
  return true;
}

// The router runs the filter's own terms, then those the applied groups
// add, in the order the groups apply.
bool ConvertJuniper::ReadDefinitions(const std::string& filterName) {
  bool perNode = false;
  const std::vector<JunosConfigIndex::Part> parts = mConfig->FindFilter(filterName, mIPv6, &perNode);
  if (perNode) {
    mErrors.Construct("Filter %s differs between routing engines or cluster nodes (groups re0, re1, node0, node1): "
                      "which one runs it cannot be known\n",
                      filterName.c_str());
  }
  if (parts.empty()) return false;
  std::unordered_set<std::string> terms;
  const bool groupsFollow = mGroupsFollow;
  mGroupsFollow = parts.size() > 1;
  mReading.push_back(filterName);
  for (const JunosConfigIndex::Part& part : parts) {
    // Messages count lines from the top of the whole configuration.
    LineScope body(mLine, part.filter->line);
    const JunosConfigIndex::Filter& filter = *part.filter;
    if (filter.begin == filter.end) {
      ParseTerms(filter.Body(), nullptr, part.group, terms);
    } else {
      ParseTerms(std::string_view(filter.begin, static_cast<size_t>(filter.end - filter.begin)), &mConfig->Blocks(),
                 part.group, terms);
    }
  }
  mReading.pop_back();
  mGroupsFollow = groupsFollow;
  return true;
}

// A term "filter NAME;" runs the named filter's terms in its place, and the
// router goes on with the next term when none of them decides: its terms are
// read here, in order. False for a term that names no filter.
bool ConvertJuniper::ReadReferencedFilter(std::string_view body, const std::string& termName) {
  std::vector<std::string> names;
  LevelValues(names, body.data(), body.data() + body.size(), "filter");
  if (names.empty()) return false;
  const unsigned long termLine = mTermLine;
  const std::string& name = names.back();
  std::string why;
  if (HoldsMatchOrAction(body)) {
    why = "it names filter " + name + " and has conditions or actions of its own";
  } else if (std::find(mReading.begin(), mReading.end(), name) != mReading.end()) {
    why = "filter " + name + " refers back to itself through it";
  } else if (++mReferencesFollowed > kMaxFilterReferences) {
    why = "filter " + name + " is one reference more than the " + std::to_string(kMaxFilterReferences) +
          " a filter may make, nested ones included";
  } else if (!mConfig || !ReadDefinitions(name)) {
    why = "it refers to filter " + name + ", which is not defined";
  }
  if (!why.empty()) {
    mErrors.PushCopy("Term " + termName + " left out: " + why + "\n");
    mRefusal.AddLine(termLine, "term " + termName);
  }
  return true;
}

// Whether a term's body holds a "from" or a "then" block.
bool ConvertJuniper::HoldsMatchOrAction(std::string_view body) {
  Statements statements;
  SplitLevelStatements(statements, body.data(), body.data() + body.size());
  SplitKeywordStatements(statements);
  for (const Statement& statement : statements) {
    if (HeaderIs(statement, "from") || HeaderIs(statement, "then")) return true;
  }
  return false;
}

bool ConvertJuniper::ReadPrefixLists(const JunosConfigIndex& config) {
  for (const auto& prefixList : config.PrefixLists()) {
    if (!ParsePrefixList(prefixList.second, prefixList.first)) return false;
  }
  return true;
}

// A prefix list with an item that is not a numeric prefix is reported and
// not kept, so the terms that use it are left out rather than widened or
// narrowed; the rest of the configuration still converts.
bool ConvertJuniper::ParsePrefixList(const std::string& body, const std::string& name) {
  ACLList prefixes;
  std::string badItem;
  if (!ReadPrefixListItems(body, prefixes, badItem)) {
    mErrors.Construct("Error parsing network: %s\n", badItem.c_str());
    return true;
  }
  ACLList* network = GetNetworkByID(static_cast<unsigned int>(mNextNetworkID++), true);
  if (!network) return false;
  network->SetComment(name);
  PutEntries(*network, TakeEntries(prefixes));
  return true;
}

void ConvertJuniper::UsePrefixLists(const JunosPrefixLists& lists) {
  mPrefixLists = &lists;
  for (const std::string& message : lists.Messages()) mErrors.PushCopy(message);
}

// The network object a term names: one of this converter's own, or a copy of
// the shared one under the same id, made when a term first names it.
const ACLList* ConvertJuniper::FindPrefixList(const std::string& name) {
  if (!mPrefixLists) {
    for (uint32_t i = 0; i < Networks().size(); ++i) {
      auto* network = static_cast<const ACLList*>(Networks().Get(i));
      if (name == network->GetComment()) return network;
    }
    return nullptr;
  }
  const ACLList* shared = mPrefixLists->Find(name);
  if (!shared || !mCopiedLists.insert(shared->GetID()).second) return shared;
  auto* copy = new ACLList(*shared);
  if (!Networks().Push(copy)) {
    delete copy;
    return nullptr;
  }
  return copy;
}

bool ConvertJuniper::ParseFilter(const char* body) {
  std::unordered_set<std::string> terms;
  ParseTerms(body, nullptr, std::string(), terms);
  FinishFilter();
  return true;
}

// A group's term of the same name as one already read is merged into that
// term by the router, condition by condition, and a wildcard term changes
// every term: neither is a term of its own, so such a filter is refused.
bool ConvertJuniper::InheritsTerm(const std::string& group, const std::string& name,
                                  std::unordered_set<std::string>& terms) {
  // The filter's own terms are kept only for the groups' terms to be checked against.
  if (group.empty() && !mGroupsFollow) return true;
  bool fresh = terms.insert(name).second;
  if (group.empty() || (fresh && name.compare(0, 1, "<") != 0)) return true;
  mErrors.Construct("Term %s of group %s changes terms of the filter itself, which is not read\n", name.c_str(),
                    group.c_str());
  mRefusal.AddLine(mTermLine, "term " + name + " of group " + group);
  return false;
}

void ConvertJuniper::ParseTerms(std::string_view body, const BlockEnds* blocks, const std::string& group,
                                std::unordered_set<std::string>& terms) {
  Statements statements;
  // Each term's body is read where it lies in the filter's, and so are the
  // levels inside it: the blocks found in the filter's text are passed over.
  SplitStatements(statements, body.data(), body.data() + body.size(), false, blocks);
  BlocksScope termBlocks(mBlocks, blocks);
  for (const Statement& statement : statements) {
    // The device skips an inactive term; so does the import, saying so.
    if (HeaderBegins(statement.header, "inactive: term ")) {
      mErrors.Construct("Term %s left out: it is inactive\n", statement.header.substr(15).c_str());
    }
    if (!HeaderBegins(statement.header, "term ")) continue;
    const std::string name = statement.header.substr(5);
    mTermLine = mLine + statement.line + 1;
    if (!InheritsTerm(group, name, terms) || ReadReferencedFilter(BodyView(statement), name)) continue;
    ACLList term;
    if (!ParseTerm(term, BodyView(statement), name)) continue;
    if (!statement.comment.empty()) {
      ACLEntry* remark = new ACLEntry;
      remark->SetNotes(RemarkOf(statement.comment));
      remark->SetCommentOnly(true);
      Push(remark);
    } else if (term.GetList() && !term.GetList()->Notes()[0] && !IsGeneratedTermName(name)) {
      term.GetList()->SetNotes(name);
    }
    MoveEntries(term, *this);
  }
}

void ConvertJuniper::FinishFilter() {
  ImplyProtocols();
  SplitProtocolLessPorts();
  LeaveOutRulesMatchingNothing();
  CheckTypesWithoutCodes();
}

bool ConvertJuniper::ParseTerm(ACLList& term, std::string_view body, const std::string& termName) {
  term.Push(new ACLEntry);
  // The term is read where it lies, one-line statements cut as blocks of
  // their own, without a copy of its text; but a block holding just ";"
  // has a body once its ";" is turned into "{}", and is read in that copy.
  std::string turned;
  if (body.find("{;}") != std::string_view::npos) {
    turned = SemicolonsToBlocks(body);
    body = turned;
  }
  Statements& statements = mLevels.term;
  SplitLevelStatements(statements, body.data(), body.data() + body.size(), turned.empty() ? mBlocks : nullptr);
  // The levels below are cut in place too, and read as their turned copies
  // would be.
  SplitKeywordStatements(statements);
  TermAction action;
  for (const Statement& statement : statements) {
    if (HeaderIs(statement, "then")) ReadThenField(action, BodyOf(statement), mLevels.actions);
    // Groups applied to the term alone add conditions or actions its own
    // text does not show: read without them it could match more.
    if (!HeaderIs(statement, "apply-groups")) continue;
    mErrors.Construct("Term %s left out: groups are applied to it\n", termName.c_str());
    mRefusal.AddLine(mTermLine, "term " + termName);
    return false;
  }
  bool read = Decided(action);
  if (!read) mErrors.Construct("Term %s left out: action %s is not supported\n", termName.c_str(), action.unknown.c_str());
  std::string merged;
  if (read) read = ParseFromField(term, FromConditions(statements, merged), termName);
  if (!read) {
    if (action.MayDeny()) mRefusal.AddLine(mTermLine, "term " + termName);
    return false;
  }
  ApplyAction(term, action);
  const std::string comment = FirstComment(body);
  if (!comment.empty() && !IsGeneratorMarker(comment) && term.GetList()) term.GetList()->SetNotes(RemarkOf(comment));
  return true;
}

// A port match without a protocol means TCP or UDP: the rule is split in two,
// each half with its own copy of the except chain.
bool ConvertJuniper::SplitProtocolLessPorts() {
  EntryVector entries = TakeEntries(*this);
  EntryVector out;
  for (size_t i = 0; i < entries.size(); ++i) {
    ACLEntry* rule = entries[i];
    size_t chain = ExceptChainLength(entries, i);
    if (rule->mAccess != ACLExcept && rule->mProtocol == kProtoAny && !rule->CommentOnly() && RestrictsPorts(*rule)) {
      size_t first = out.size();
      AppendCopyWithExcepts(out, entries, i);
      SetChainProtocol(out, first, chain + 1, kProtoTCP);
      SetChainProtocol(entries, i, chain + 1, kProtoUDP);
    }
    if (rule->mAccess == ACLExcept) chain = 0;
    for (size_t k = 0; k <= chain; ++k) out.push_back(entries[i + k]);
    i += chain;
  }
  PutEntries(*this, out);
  return true;
}

// A condition that only one protocol's packets can meet names that protocol:
// "tcp-established" alone matches established TCP, "icmp-type" alone ICMP of
// the filter's family. Left at any protocol, the rule would match them all.
void ConvertJuniper::ImplyProtocols() {
  for (ACLEntry* rule = GetList(); rule; rule = rule->Next()) {
    if (rule->mAccess == ACLExcept || rule->CommentOnly() || rule->mProtocol != kProtoAny) continue;
    if (rule->mTCPEstablished) {
      rule->mProtocol = kProtoTCP;
    } else if (rule->mICMPType != kICMPSplat || rule->mICMPCode != kICMPSplat) {
      rule->mProtocol = mIPv6 ? kProtoICMPv6 : kProtoICMP;
    }
  }
}

// Ports beside a protocol without ports, ICMP types beside one that is not
// ICMP, or tcp-established beside one that is not TCP, match no packet of
// that protocol; kept, the rule would match every packet of it. Such rules,
// with their except chains, are left out.
bool ConvertJuniper::LeaveOutRulesMatchingNothing() {
  EntryVector entries = TakeEntries(*this);
  EntryVector out;
  bool leftFields = false, leftEstablished = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    ACLEntry* rule = entries[i];
    size_t chain = rule->mAccess == ACLExcept ? 0 : ExceptChainLength(entries, i);
    bool icmpFields = rule->mICMPType != kICMPSplat || rule->mICMPCode != kICMPSplat;
    bool ofProtocol = rule->mAccess != ACLExcept && !rule->CommentOnly() && rule->mProtocol != kProtoAny;
    bool fields = ofProtocol && ((RestrictsPorts(*rule) && !HasPorts(rule->mProtocol)) ||
                                 (icmpFields && !IsICMPProtocol(rule->mProtocol)));
    bool established = ofProtocol && !fields && rule->mTCPEstablished && rule->mProtocol != kProtoTCP;
    for (size_t k = 0; k <= chain; ++k) {
      if (fields || established) {
        delete entries[i + k];
      } else {
        out.push_back(entries[i + k]);
      }
    }
    leftFields = leftFields || fields;
    leftEstablished = leftEstablished || established;
    i += chain;
  }
  PutEntries(*this, out);
  if (leftFields) {
    mErrors.PushCopy("Warning, ports or ICMP types on a protocol without them match nothing .. Rules left out\n");
  }
  if (leftEstablished) {
    mErrors.PushCopy("Warning, tcp-established on a protocol other than TCP matches nothing .. Rules left out\n");
  }
  return true;
}

bool ConvertJuniper::CheckTypesWithoutCodes() {
  for (ACLEntry* rule = GetList(); rule; rule = rule->Next()) {
    if (rule->mProtocol != kProtoICMP || rule->mICMPCode == kICMPSplat || rule->mICMPType != kICMPSplat) continue;
    rule->mICMPType = 8;
    mErrors.PushCopy("Warning, ICMP Code without Type .. Assuming Type Echo\n");
  }
  return true;
}

// Every copy of a rule keeps the whole except chain, so a rule that stands
// for several prefixes excepts the same addresses for each of them. Most
// filters name no prefix list, and their rules are not taken through it.
void ConvertJuniper::ReplacePrefixListReferences() {
  for (const ACLEntry* rule = GetList(); rule; rule = rule->Next()) {
    if (!rule->CommentOnly() && (rule->mSourceIsNetwork || rule->mTargetIsNetwork)) {
      UnrollNetworks(*this, false, false);
      return;
    }
  }
  Networks().clear();
}

void ConvertJuniper::MoveInto(ACLList& list) {
  list.clear();
  list.Sublists().clear();
  list.Networks().clear();
  list.Services().clear();
  PutEntries(list, TakeEntries(*this));
  list.SetComment(GetComment());
}

std::string ConvertJuniper::MakeErrString() const {
  std::string text;
  mErrors.Join(text, "");
  if (text.size() > kMaxMessageText) text.resize(kMaxMessageText);
  return text + mRefusal.Text();
}

bool ConvertJuniperData(ACLList& list, std::string& messages, const JunosConfigIndex& config,
                        const std::string& filterName, bool ipv6, bool* found) {
  ConvertJuniper converter;
  converter.UsePrefixLists(config.ParsedPrefixLists());
  bool haveFilter = converter.ReadFilter(config, filterName, ipv6);
  if (found) *found = haveFilter;
  bool ok = haveFilter && !converter.Refused();
  converter.ReplacePrefixListReferences();
  if (ok) converter.MoveInto(list);
  messages = converter.MakeErrString();
  return ok;
}

bool ConvertJuniperData(ACLList& list, std::string& messages, const char* text, const std::string& filterName,
                        bool ipv6, bool* found) {
  return ConvertJuniperData(list, messages, JunosConfigIndex(text), filterName, ipv6, found);
}

bool ConvertJuniperData(ACLList& list, std::string& messages, const char* text, const std::string& filterName,
                        bool ipv6) {
  return ConvertJuniperData(list, messages, text, filterName, ipv6, nullptr);
}

bool ConvertJuniperFile(ACLList& list, std::string& messages, const std::string& path, const std::string& filterName,
                        bool ipv6) {
  std::string text;
  if (!cpReadTextFile(text, path)) return false;
  return ConvertJuniperData(list, messages, text.c_str(), filterName, ipv6);
}
