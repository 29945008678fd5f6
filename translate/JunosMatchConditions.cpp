// The "from" block of a JUNOS term: every match condition multiplies the
// term's rules by its values, in the order the conditions are written.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "acl/NumberWord.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"
#include "translate/DialectPortNames.h"
#include "translate/JunosICMPNames.h"
#include "translate/JunosParser.h"
#include "translate/JunosRuleChain.h"
#include "translate/JunosStatements.h"

using namespace junos;

namespace {

enum MatchField {
  kSourceAddress,
  kTargetAddress,
  kSourcePorts,
  kTargetPorts,
  kProtocol,
  kICMPType,
  kICMPCode,
  kSourceNetwork,
  kTargetNetwork,
};

// One value of a condition: an address and prefix length (low), a port
// range, a protocol, an ICMP type or code, or a network-object id (low).
struct MatchValue {
  cpAddr_t address{};
  unsigned int low = 0;
  unsigned int high = 0;
};
typedef std::vector<MatchValue> MatchValues;

struct ConditionHandler;

// The buffers one condition is read into, kept from one condition to the
// next: the conditions of a large filter are then read without allocations
// of their own. A reader clears what it uses as it begins; no reader calls
// another while it holds them.
struct ConditionBuffers {
  Statements items;
  MatchValues plain, excepted;
  std::vector<std::string> words;
  std::vector<const ConditionHandler*> handlers;  // for the "from" block alone
};
ConditionBuffers& Buffers() {
  thread_local ConditionBuffers buffers;
  return buffers;
}

const unsigned int kHighestICMPValue = 255;
// Conditions multiply: a few long value lists would otherwise make one term
// take all memory. A term past this is left out and reported.
const uint64_t kMaxTermRules = 100000;

void WriteValue(ACLEntry& rule, MatchField field, const MatchValue& value) {
  const RuleSide& side = SideOf(field == kSourceAddress || field == kSourcePorts || field == kSourceNetwork);
  switch (field) {
    case kSourceAddress:
    case kTargetAddress:
      rule.*side.address = value.address;
      rule.*side.cidr = value.low;
      break;
    case kSourcePorts:
    case kTargetPorts:
      rule.*side.port1 = value.low;
      rule.*side.port2 = value.high;
      break;
    case kSourceNetwork:
    case kTargetNetwork:
      rule.*side.isNetwork = true;
      rule.*side.networkID = value.low;
      break;
    case kProtocol:
      rule.mProtocol = static_cast<unsigned char>(value.low);
      break;
    case kICMPType:
      rule.mICMPType = static_cast<unsigned short>(value.low);
      break;
    case kICMPCode:
      rule.mICMPCode = static_cast<unsigned short>(value.low);
      break;
  }
}

// Writes the value into the rule at index; an Except rule carries its owner's
// protocol, so the protocol follows into the except chain.
void WriteOwnerValue(EntryVector& entries, size_t index, MatchField field, const MatchValue& value) {
  WriteValue(*entries[index], field, value);
  if (field != kProtocol) return;
  size_t chain = ExceptChainLength(entries, index);
  for (size_t k = 1; k <= chain; ++k) WriteValue(*entries[index + k], field, value);
}

// A condition of one value (most are) is written into the rules where they
// stand, as the first value below is, without taking them out of the term.
void WriteEveryRule(ACLList& term, MatchField field, const MatchValue& value) {
  bool owned = false;  // whether an except entry follows a rule, in its chain
  for (ACLEntry* rule = term.GetList(); rule; rule = rule->Next()) {
    if (rule->mAccess != ACLExcept) {
      WriteValue(*rule, field, value);
      owned = true;
    } else if (owned && field == kProtocol) {
      WriteValue(*rule, field, value);
    }
  }
}

// The first value goes into every rule of the term; each further value into
// copies of those rules appended at the end. Copies take their except chain
// along, so an exception written before a multiplying condition still holds
// for every combination.
void MultiplyRules(ACLList& term, MatchField field, const MatchValues& values) {
  if (values.empty()) return;
  if (values.size() == 1) {
    WriteEveryRule(term, field, values.front());
    return;
  }
  EntryVector start = TakeEntries(term);
  EntryVector out = start;
  for (size_t v = 0; v < values.size(); ++v) {
    for (size_t i = 0; i < start.size(); ++i) {
      if (start[i]->mAccess == ACLExcept) continue;
      if (v == 0) {
        WriteOwnerValue(start, i, field, values[v]);
        continue;
      }
      size_t first = out.size();
      AppendCopyWithExcepts(out, start, i);
      WriteOwnerValue(out, first, field, values[v]);
    }
  }
  PutEntries(term, out);
}

// Whether an exception applies to a rule; null: to every rule.
typedef std::function<bool(const ACLEntry& rule)> ExceptApplies;

// Puts a copy of the pattern, with its owner's protocol, at the end of every
// rule's except chain, so exceptions keep the order they were written in.
void AddExceptEntries(ACLList& term, const ACLEntry& pattern, const ExceptApplies& applies = nullptr) {
  EntryVector entries = TakeEntries(term);
  EntryVector out;
  for (size_t i = 0; i < entries.size(); ++i) {
    out.push_back(entries[i]);
    if (entries[i]->mAccess == ACLExcept) continue;
    size_t chain = ExceptChainLength(entries, i);
    for (size_t k = 1; k <= chain; ++k) out.push_back(entries[i + k]);
    if (applies && !applies(*entries[i])) {
      i += chain;
      continue;
    }
    ACLEntry* except = new ACLEntry(&pattern);
    except->mProtocol = entries[i]->mProtocol;
    out.push_back(except);
    i += chain;
  }
  PutEntries(term, out);
}

void AddExcepts(ACLList& term, MatchField field, const MatchValues& values) {
  for (const MatchValue& value : values) {
    ACLEntry pattern;
    pattern.mAccess = ACLExcept;
    WriteValue(pattern, field, value);
    AddExceptEntries(term, pattern);
  }
}

// Plain values multiply the rules, excepted ones become exceptions of every
// rule; a condition without any value cannot be read.
bool ApplyValues(ACLList& term, MatchField field, const MatchValues& plain, const MatchValues& excepted) {
  if (plain.empty() && excepted.empty()) return false;
  uint64_t rules = static_cast<uint64_t>(term.CountList()) * (1 + excepted.size()) * std::max<size_t>(1, plain.size());
  if (rules > kMaxTermRules) return false;
  AddExcepts(term, field, excepted);
  MultiplyRules(term, field, plain);
  return true;
}

// JUNOS matches an address list by its longest prefix: an excepted prefix
// takes its addresses out of each plain prefix that holds it, and a longer
// plain prefix inside it gives them back. So an exception belongs only to
// the rules of the plain prefixes around it, and a list of exceptions alone
// matches no address: the term then gives no rule.
bool ApplyAddressValues(ACLList& term, bool source, const MatchValues& plain, const MatchValues& excepted) {
  if (plain.empty() && excepted.empty()) return false;
  if (plain.empty()) {
    term.clear();
    return true;
  }
  uint64_t rules = static_cast<uint64_t>(term.CountList()) * (1 + excepted.size()) * plain.size();
  if (rules > kMaxTermRules) return false;
  const MatchField field = source ? kSourceAddress : kTargetAddress;
  MultiplyRules(term, field, plain);
  const RuleSide& side = SideOf(source);
  for (const MatchValue& value : excepted) {
    ACLEntry pattern;
    pattern.mAccess = ACLExcept;
    WriteValue(pattern, field, value);
    AddExceptEntries(term, pattern, [&](const ACLEntry& rule) {
      unsigned int prefix = rule.*side.cidr;
      return value.low > prefix && ACLEntry::AddressMatches(value.address, rule.*side.address, static_cast<int>(prefix));
    });
  }
  return true;
}

// The items of a condition, cut where they lie in its body, its one-line
// statements taken as blocks: the body need not be turned first.
void ItemStatements(Statements& items, std::string_view body) {
  SplitLevelStatements(items, body.data(), body.data() + body.size());
  SplitKeywordStatements(items);
}

// A condition's body as the copy with every ";" turned into "{}" reads: the
// form its values and messages are read in.
std::string TurnedBody(const Statement& condition) {
  const std::string_view body = BodyOf(condition);
  const bool block = condition.bodyBegin != condition.bodyEnd;
  return block && body.find(';') != std::string_view::npos ? SemicolonsToBlocks(body) : std::string(body);
}

bool IsNumericRangeBound(const std::string& text) { return text.empty() || cpsWholeStringIsNumber(text.c_str()); }

// Adds the numbers of "a-b", "-b" or "a-" to values; false when a bound lies
// above highest (the expansion is held to the range the field can hold).
bool ExpandRange(std::vector<std::string>& values, const std::string& value, size_t dash, unsigned int lowest,
                 unsigned int highest) {
  std::string before = value.substr(0, dash), after = value.substr(dash + 1);
  unsigned long low = before.empty() ? lowest : ClampedDecimal(before, highest + 1UL);
  unsigned long high = after.empty() ? (before.empty() ? 0 : highest) : ClampedDecimal(after, highest + 1UL);
  if (low > high) std::swap(low, high);
  if (high > highest) return false;
  for (unsigned long n = low; n <= high; ++n) values.push_back(std::to_string(n));
  return true;
}

// Adds one written value, or with expand the numbers of a numeric range.
bool AddFieldValue(std::vector<std::string>& values, std::string_view word, bool expand, unsigned int lowest,
                   unsigned int highest) {
  const size_t dash = expand ? word.find('-') : std::string_view::npos;
  if (dash == std::string_view::npos) {
    values.emplace_back(word);
    return true;
  }
  const std::string value(word);
  if (!IsNumericRangeBound(value.substr(0, dash)) || !IsNumericRangeBound(value.substr(dash + 1))) {
    values.push_back(value);
    return true;
  }
  return ExpandRange(values, value, dash, lowest, highest);
}

// The values of one condition: the words between "[" and "]", or the whole
// trimmed text; with expand, numeric ranges become their numbers. Values are
// short strings, held without an allocation of their own.
bool SplitFieldValues(std::vector<std::string>& values, std::string_view text, bool expand, unsigned int lowest,
                      unsigned int highest) {
  size_t open = text.find('[');
  if (open == std::string_view::npos) {
    while (!text.empty() && cpIsWhitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && cpIsWhitespace(text.back())) text.remove_suffix(1);
    return AddFieldValue(values, text, expand, lowest, highest);
  }
  size_t close = text.find(']', open);
  if (close == std::string_view::npos) return false;
  std::string_view inside = text.substr(open + 1, close - open - 1);
  for (std::string_view word = NextWord(inside); !word.empty(); word = NextWord(inside)) {
    if (!AddFieldValue(values, word, expand, lowest, highest)) return false;
  }
  return true;
}

bool ReadNamedNumber(const char* text, const ICMPName* table, unsigned int& number) {
  if (cpsWholeStringIsNumber(text)) {
    number = static_cast<unsigned int>(ClampedDecimal(text, kHighestICMPValue + 1UL));
    return number <= kHighestICMPValue;
  }
  for (; table->name; ++table) {
    if (strcmp(text, table->name) != 0) continue;
    number = table->number;
    return true;
  }
  return false;
}

bool ParseAddressField(ACLList& term, std::string_view body, bool source) {
  ConditionBuffers& buffers = Buffers();
  Statements& items = buffers.items;
  ItemStatements(items, body);
  MatchValues &plain = buffers.plain, &excepted = buffers.excepted;
  plain.clear();
  excepted.clear();
  for (const Statement& item : items) {
    MatchValue value;
    int prefix = 0;
    if (!ACLTextToAddressAndMask(item.header.c_str(), value.address, prefix, true)) return false;
    value.low = static_cast<unsigned int>(prefix);
    (BodyOf(item) == "except" ? excepted : plain).push_back(value);
  }
  return ApplyAddressValues(term, source, plain, excepted);
}

bool ParsePortField(ACLList& term, std::string_view body, bool source, bool except) {
  ConditionBuffers& buffers = Buffers();
  std::vector<std::string>& words = buffers.words;
  words.clear();
  if (!SplitFieldValues(words, body, false, 0, 0)) return false;
  MatchValues& values = buffers.plain;
  values.clear();
  for (const std::string& word : words) {
    MatchValue value;
    if (!JunosPortRange(word.c_str(), value.low, value.high)) return false;
    values.push_back(value);
  }
  MatchField field = source ? kSourcePorts : kTargetPorts;
  return except ? ApplyValues(term, field, MatchValues(), values) : ApplyValues(term, field, values, MatchValues());
}

// Protocols, ICMP types and ICMP codes: numbers 0-255 with ranges, or names.
typedef bool (*ValueReader)(const char* text, unsigned int& number);

// JUNOS writes ICMPv6 as "icmp6" in next-header matches, and its "ipip" is
// IP in IP, protocol 4 ("ipinip" among the shared names, where "ipip" is 5).
bool ReadProtocol(const char* text, unsigned int& number) {
  unsigned char protocol = 0;
  if (strcmp(text, "icmp6") == 0) text = "icmpv6";
  if (strcmp(text, "ipip") == 0) text = "ipinip";
  if (!ACLTextToDeployProtocol(text, protocol)) return false;
  number = protocol;
  return true;
}
bool ReadICMPType(const char* text, unsigned int& number) {
  return ReadNamedNumber(text, ICMPTypeNames(false), number);
}
bool ReadICMPCode(const char* text, unsigned int& number) {
  return ReadNamedNumber(text, ICMPCodeNames(false), number);
}
bool ReadICMPv6Type(const char* text, unsigned int& number) {
  return ReadNamedNumber(text, ICMPTypeNames(true), number);
}
bool ReadICMPv6Code(const char* text, unsigned int& number) {
  return ReadNamedNumber(text, ICMPCodeNames(true), number);
}

bool ParseNumberField(ACLList& term, std::string_view body, MatchField field, ValueReader read) {
  ConditionBuffers& buffers = Buffers();
  std::vector<std::string>& words = buffers.words;
  words.clear();
  if (!SplitFieldValues(words, body, true, 0, kHighestICMPValue)) return false;
  MatchValues& values = buffers.plain;
  values.clear();
  for (const std::string& word : words) {
    MatchValue value;
    if (!read(word.c_str(), value.low)) return false;
    values.push_back(value);
  }
  return ApplyValues(term, field, values, MatchValues());
}

void SetEstablished(ACLList& term) {
  for (ACLEntry* rule = term.GetList(); rule; rule = rule->Next()) {
    if (rule->mAccess != ACLExcept) rule->mTCPEstablished = true;
  }
}

// Both sides: the rules once with the source and once, in copies appended
// after them, with the target.
typedef bool (*SideParser)(ACLList& term, std::string_view body, bool source);

bool ParseEitherSide(ACLList& term, std::string_view body, SideParser parse) {
  ACLList copy;
  for (const ACLEntry* rule = term.GetList(); rule; rule = rule->Next()) copy.Push(new ACLEntry(rule));
  if (!parse(term, body, true) || !parse(copy, body, false)) return false;
  MoveEntries(copy, term);
  return true;
}

bool ParseAddressEither(ACLList& term, std::string_view body, bool) {
  return ParseEitherSide(term, body, ParseAddressField);
}
bool ParsePlainPorts(ACLList& term, std::string_view body, bool source) {
  return ParsePortField(term, body, source, false);
}
bool ParseExceptPorts(ACLList& term, std::string_view body, bool source) {
  return ParsePortField(term, body, source, true);
}
bool ParsePortEither(ACLList& term, std::string_view body, bool) {
  return ParseEitherSide(term, body, ParsePlainPorts);
}
bool ParseProtocolField(ACLList& term, std::string_view body, bool) {
  return ParseNumberField(term, body, kProtocol, ReadProtocol);
}
bool ParseICMPTypeField(ACLList& term, std::string_view body, bool) {
  return ParseNumberField(term, body, kICMPType, ReadICMPType);
}
bool ParseICMPCodeField(ACLList& term, std::string_view body, bool) {
  return ParseNumberField(term, body, kICMPCode, ReadICMPCode);
}
bool ParseICMPv6TypeField(ACLList& term, std::string_view body, bool) {
  return ParseNumberField(term, body, kICMPType, ReadICMPv6Type);
}
bool ParseICMPv6CodeField(ACLList& term, std::string_view body, bool) {
  return ParseNumberField(term, body, kICMPCode, ReadICMPv6Code);
}
bool ParseEstablished(ACLList& term, std::string_view, bool) {
  SetEstablished(term);
  return true;
}

// How a condition written twice in one "from" block joins its values, as
// JUNOS does: value lists ([ 80 ] [ 443 ]) or item blocks ({ A; } { B; }).
enum RepeatForm { kValueList, kItemBlock, kFlag };

// The rule fields a condition writes its values into. Each condition
// writes its own values over what the rule held, so two conditions that
// write one field (an address beside a source-address) would keep only the
// later one's values, where the router asks for both.
enum WrittenField : unsigned {
  kNoField = 0,
  kSourceAddressField = 1,
  kTargetAddressField = 2,
  kSourcePortField = 4,
  kTargetPortField = 8,
  kProtocolField = 16,
  kICMPTypeField = 32,
  kICMPCodeField = 64,
};

struct ConditionHandler {
  std::string_view header;  // compared by its length first: most headers differ there
  SideParser parse;  // null: a prefix-list condition, read by the converter
  bool source;
  RepeatForm repeat;
  unsigned fields;  // WrittenField values
};

// clang-format off
const ConditionHandler kConditions[] = {
    {"source-address", ParseAddressField, true, kItemBlock, kSourceAddressField},
    {"destination-address", ParseAddressField, false, kItemBlock, kTargetAddressField},
    {"address", ParseAddressEither, true, kItemBlock, kSourceAddressField | kTargetAddressField},
    {"source-port", ParsePlainPorts, true, kValueList, kSourcePortField},
    {"destination-port", ParsePlainPorts, false, kValueList, kTargetPortField},
    {"port", ParsePortEither, true, kValueList, kSourcePortField | kTargetPortField},
    {"source-port-except", ParseExceptPorts, true, kValueList, kNoField},
    {"destination-port-except", ParseExceptPorts, false, kValueList, kNoField},
    {"protocol", ParseProtocolField, true, kValueList, kProtocolField},
    {"next-header", ParseProtocolField, true, kValueList, kProtocolField},
    {"payload-protocol", ParseProtocolField, true, kValueList, kProtocolField},
    {"icmp-type", ParseICMPTypeField, true, kValueList, kICMPTypeField},
    {"icmp-code", ParseICMPCodeField, true, kValueList, kICMPCodeField},
    {"tcp-established", ParseEstablished, true, kFlag, kNoField},
    {"source-prefix-list", nullptr, true, kItemBlock, kSourceAddressField},
    {"destination-prefix-list", nullptr, false, kItemBlock, kTargetAddressField},
};

// Under "family inet6" ICMP names are those of ICMPv6.
const ConditionHandler kInet6Conditions[] = {
    {"icmp-type", ParseICMPv6TypeField, true, kValueList, kICMPTypeField},
    {"icmp-code", ParseICMPv6CodeField, true, kValueList, kICMPCodeField},
};
// clang-format on

// Why the term cannot be read when two of its conditions write one field;
// "" when none do.
std::string SharedFieldMessage(const std::vector<const ConditionHandler*>& handlers, const std::string& termName) {
  for (size_t i = 0; i < handlers.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (!(handlers[k]->fields & handlers[i]->fields)) continue;
      return "Term " + termName + " left out: match conditions " + std::string(handlers[k]->header) + " and " +
             std::string(handlers[i]->header) + " restrict the same field, which one rule cannot hold\n";
    }
  }
  return std::string();
}

const ConditionHandler* FindCondition(const std::string& header, bool ipv6) {
  for (const ConditionHandler& handler : kInet6Conditions) {
    if (ipv6 && header == handler.header) return &handler;
  }
  for (const ConditionHandler& handler : kConditions) {
    if (header == handler.header) return &handler;
  }
  return nullptr;
}

// The values of a list condition without its brackets; false for an
// unclosed bracket.
bool ListValues(const std::string& body, std::string& values) {
  size_t open = body.find('[');
  if (open == std::string::npos) {
    values = body;
    return true;
  }
  size_t close = body.find(']', open);
  if (close == std::string::npos) return false;
  values = body.substr(open + 1, close - open - 1);
  return true;
}

// One item block of a one-line condition ("10.0.0.1/32 except").
std::string ItemBlock(const std::string& body) { return body.find('{') == std::string::npos ? body + "{}" : body; }

// Joins the body of a repeated condition to the body of its first writing.
// The joined body is the statement's own copy from then on.
void JoinRepeated(Statement& first, const Statement& again, RepeatForm repeat) {
  const std::string firstBody = TurnedBody(first), againBody = TurnedBody(again);
  if (repeat == kItemBlock) {
    first.body = ItemBlock(firstBody) + " " + ItemBlock(againBody);
    return;
  }
  std::string a, b;
  if (repeat == kValueList)
    first.body = ListValues(firstBody, a) && ListValues(againBody, b) ? "[ " + a + " " + b + " ]" : "[";
}

}  // namespace

bool ConvertJuniper::ParseFromField(ACLList& term, std::string_view body, const std::string& termName) {
  Statements& written = mLevels.written;
  std::vector<Statement*>& conditions = mLevels.conditions;
  conditions.clear();
  ItemStatements(written, body);
  std::vector<const ConditionHandler*>& handlers = Buffers().handlers;
  handlers.clear();
  conditions.reserve(written.size());
  for (Statement& condition : written) {
    if (condition.header.empty()) continue;
    const ConditionHandler* handler = FindCondition(condition.header, mIPv6);
    if (!handler) {
      mErrors.Construct("Term %s left out: match condition %s is not supported\n", termName.c_str(),
                        condition.header.c_str());
      return false;
    }
    auto earlier = std::find(handlers.begin(), handlers.end(), handler);
    if (earlier != handlers.end()) {
      JoinRepeated(*conditions[earlier - handlers.begin()], condition, handler->repeat);
      continue;
    }
    handlers.push_back(handler);
    // Each written condition is read once, where it was cut: the first of a
    // kind takes the later ones in.
    conditions.push_back(&condition);
  }
  const std::string shared = SharedFieldMessage(handlers, termName);
  if (!shared.empty()) {
    mErrors.PushCopy(shared);
    return false;
  }
  for (size_t i = 0; i < conditions.size(); ++i) {
    const Statement& condition = *conditions[i];
    const ConditionHandler* handler = handlers[i];
    // Items are cut in place; a list of values is read in its turned form.
    std::string turned;
    std::string_view body = BodyOf(condition);
    if (handler->repeat != kItemBlock && body.find(';') != std::string_view::npos) body = turned = TurnedBody(condition);
    bool ok = handler->parse ? handler->parse(term, body, handler->source)
                             : ParsePrefixListField(term, body, handler->source);
    if (!ok) {
      mErrors.Construct("Term %s left out: %s %s cannot be read or gives too many rules\n", termName.c_str(),
                        condition.header.c_str(), TurnedBody(condition).c_str());
      return false;
    }
  }
  return true;
}

namespace {

// Whether a prefix of the plain list lies within one of the excepted list:
// the router matches its addresses (the longer prefix decides), which an
// exception of the excepted list would take out.
bool HasPrefixWithin(const ACLList& plain, const ACLList& excepted) {
  for (const ACLEntry* p = plain.GetList(); p; p = p->Next()) {
    for (const ACLEntry* e = excepted.GetList(); e; e = e->Next()) {
      if (p->mSourceCIDR >= e->mSourceCIDR && ACLEntry::AddressMatches(p->mSource, e->mSource, e->mSourceCIDR)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Prefix lists match as an address list does, by the longest prefix among
// every list the condition names: exceptions alone match no address, and an
// excepted list is an exception of each plain list only while no plain
// prefix lies within it.
bool ConvertJuniper::ParsePrefixListField(ACLList& term, std::string_view body, bool source) {
  ConditionBuffers& buffers = Buffers();
  Statements& items = buffers.items;
  ItemStatements(items, body);
  MatchValues &plain = buffers.plain, &excepted = buffers.excepted;
  plain.clear();
  excepted.clear();
  std::vector<const ACLList*> lists[2];  // plain, excepted
  for (const Statement& item : items) {
    const ACLList* found = FindPrefixList(item.header);
    if (!found) {
      mErrors.Construct("Unable to find or parse prefix-list %s\n", item.header.c_str());
      return false;
    }
    MatchValue value;
    value.low = found->GetID();
    const bool except = BodyOf(item) == "except";
    (except ? excepted : plain).push_back(value);
    lists[except].push_back(found);
  }
  if (plain.empty() && !excepted.empty()) {
    term.clear();
    return true;
  }
  for (const ACLList* kept : lists[0]) {
    for (const ACLList* taken : lists[1]) {
      if (!HasPrefixWithin(*kept, *taken)) continue;
      mErrors.Construct("Prefix-list %s lies within the excepted prefix-list %s, which an exception cannot hold\n",
                        kept->GetComment(), taken->GetComment());
      return false;
    }
  }
  return ApplyValues(term, source ? kSourceNetwork : kTargetNetwork, plain, excepted);
}
