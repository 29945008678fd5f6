/*
 * Turns an access list into the text of a JUNOS configuration group that holds one firewall
 * filter. Run copies or takes over the list, and Preflight brings that working list into the form
 * the writers expect, so it has to come before any text is written. OutputList then gathers
 * neighbouring rules of one action, OutputEntryGroup divides each such group into terms, and
 * OutputEntries writes a term from its rules. Filter text goes to mText while prefix lists collect
 * in mPolicy, since "policy-options" can open only once "firewall" is closed. The caller's buffer
 * is touched only when everything has succeeded.
 */
#include "translate/JunosGenerator.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "acl/ACLUnroll.h"
#include "acl/acltext.h"
#include "base/HugePages.h"
#include "base/cpsStrings.h"
#include "translate/GeneratorPrepare.h"
#include "translate/GeneratorText.h"
#include "translate/JunosICMPNames.h"
#include "translate/JunosRuleChain.h"

namespace junos {

namespace {

const size_t kNamingCommentLimit = 50;
const size_t kCountNameLimit = 60;
// A comment-only rule that begins with this mark gives the terms after it their base name, until
// the next such comment.
constexpr std::string_view kNamingMark = "%%%%";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past the 255 characters the buffer holds is cut off by vsnprintf. The callers here print
// one number each, which fits easily.
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

bool IsAllWhitespace(const char* text) { return cpsStringIsAllWhitespace(text); }

// Both ends belong to the range; a single port has low equal to high.
struct PortRange {
  unsigned int low;
  unsigned int high;
};

// to_chars writes no terminating zero, so the digits are appended by their end pointer. Sixteen
// characters hold any 32-bit number, which takes ten at most, so the conversion's error code needs
// no look.
void AppendNumber(std::string& out, unsigned int number) {
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// "[low " or "[low-high ".
void AppendRange(std::string& out, unsigned int low, unsigned int high) {
  // The bracket stays open for the caller to close: 80 to 80 ends up as "[80 ];" and 1024 to 2048
  // as "[1024-2048 ];".
  out += '[';
  AppendNumber(out, low);
  if (low != high) {
    out += '-';
    AppendNumber(out, high);
  }
  out += ' ';
}

// The form is "" or "-except" and is joined to the side without a blank, as in "source-port-except
// [80 ];". Each range gets a statement of its own.
void AppendPortMatch(std::string& matches, const char* side, const char* form, const PortRange& range) {
  matches.append("\t\t\t\t").append(side).append(form).append(" ");
  AppendRange(matches, range.low, range.high);
  matches += "];\n";
}

void AppendPrefixListMatch(std::string& matches, const std::string& prefixList, bool source) {
  matches.append(source ? "\t\t\t\tsource-prefix-list {\n" : "\t\t\t\tdestination-prefix-list {\n")
      .append("\t\t\t\t\t")
      .append(prefixList)
      .append(";\n\t\t\t\t}\n");
}

// The ports outside every include range, highest first (no include range
// stands for every port). Each range's own complement would hold back the
// ports of the other ranges too.
std::vector<PortRange> Gaps(std::vector<PortRange> include) {
  // An empty result means that no port has to be held back.
  if (include.empty()) return include;
  // Ordering by the low end lets a single pass find the gaps, even where ranges overlap.
  std::sort(include.begin(), include.end(), [](const PortRange& a, const PortRange& b) { return a.low < b.low; });
  std::vector<PortRange> gaps;
  // The lowest port that no range so far covers. For 80 and 443 it moves to 81 and then 444, and
  // the gaps come out as 444 to CP_MAX_PORT, 81 to 442, and CP_MIN_PORT to 79.
  unsigned long next = CP_MIN_PORT;
  for (const PortRange& range : include) {
    if (range.low > next) gaps.insert(gaps.begin(), PortRange{static_cast<unsigned int>(next), range.low - 1});
    // The maximum keeps a range inside an earlier one from moving the mark back: after 10-100, the
    // range 20-30 leaves it at 101.
    next = std::max<unsigned long>(next, range.high + 1ul);
  }
  // A range that reaches CP_MAX_PORT has already pushed the mark past it, so no gap is added at
  // the top.
  if (next <= CP_MAX_PORT) gaps.insert(gaps.begin(), PortRange{static_cast<unsigned int>(next), CP_MAX_PORT});
  return gaps;
}

// The result may point into the caller's string, so that string must live, unchanged, until the
// word has been used.
const char* ProtocolWord(unsigned char protocol, std::string& number) {
  switch (protocol) {
    case kProtoTCP:
      return "tcp ";
    case kProtoUDP:
      return "udp ";
    case kProtoICMP:
      return "icmp ";
    case 47:
      return "gre ";
    case 50:
      return "esp ";
    default:
      number = Format("%d ", protocol);
      return number.c_str();
  }
}

// Names are looked up for ICMPv6 types only. An ICMPv6 type without a name, and the type of any
// other protocol, is written as a number.
std::string ICMPTypeWord(unsigned char protocol, unsigned short type) {
  if (protocol == kProtoICMPv6) {
    if (const char* name = junos::ICMPTypeName(/*ipv6=*/true, type)) return std::string(name) + " ";
  }
  return Format("%d ", type);
}

// The rule printed as one line of a list of its own, blanks made "_": a
// count name that tells the rule apart.
std::string CountName(const ACLEntry& rule) {
  // The flags and notes are cleared on a copy, because OutputEntries still needs them on the rule
  // itself.
  ACLEntry copy(&rule);
  copy.mLog = copy.mCount = false;
  copy.SetNotes("");
  ACLList alone;
  std::string text;
  alone.PrintEntry(text, copy);
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  if (text.size() > kCountNameLimit) text.resize(kCountNameLimit);
  return text;
}

}  // namespace

Convert::Convert(bool ipv6, bool combine, bool flagSpecial, bool remarks, bool payloadProtocol,
                 unsigned prefixListThreshold)
    : mIPv6(ipv6),
      mRemarks(remarks),
      mCombine(combine),
      mPayloadProtocol(payloadProtocol),
      mPrefixListThreshold(prefixListThreshold),
      mAllCIDR(ipv6 ? 0 : kIPv4CIDROffset),
      mDisaHack(flagSpecial) {}

bool Convert::Run(cpBuffer& out, const ACLList& list, const std::string& filterName, const std::string& groupName,
                  std::string* message) {
  // The preparation rewrites the rules, so a const list is copied first and stays as the caller
  // had it.
  if (!mWorkList.CopyList(list)) return GeneratorFailure(message, "Out of memory.");
  return RenderWorkList(out, filterName, groupName, message);
}

bool Convert::Run(cpBuffer& out, ACLList&& list, const std::string& filterName, const std::string& groupName,
                  std::string* message) {
  // Spares the copy; the caller must not count on what its list holds afterwards.
  if (!TakeListOver(mWorkList, list)) return GeneratorFailure(message, "Out of memory.");
  return RenderWorkList(out, filterName, groupName, message);
}

bool Convert::RenderWorkList(cpBuffer& out, const std::string& filterName, const std::string& groupName,
                             std::string* message) {
  // All state of an earlier run is cleared, so one converter can run again and number its terms
  // from the start.
  mText.clear();
  mOutOfMemory = false;
  mPolicy.clear();
  mTermName.clear();
  mTermNameCounts.clear();
  if (!Preflight(message)) return false;
  ReserveForRules();
  mTermCount = 1;
  mDirectionWord = mWorkList.IsDISAEgress() ? "OUT" : "IN";
  // A given group name is a prefix, not the whole name: for the filter "web", "EDGE-" gives
  // "EDGE-web" and an empty name gives "FILTER-GROUP-web".
  const std::string group = ConfigName((groupName.empty() ? "FILTER-GROUP-" : groupName) + filterName);
  // A configuration group has no effect until it is applied, so the statement that applies it goes
  // along with the definition.
  Write("apply-groups " + group + ";\n");
  Write("groups {\n");
  // With "load replace", this tag makes the router put the new group in place of the old one
  // rather than merge them, so terms dropped from the list do not linger.
  Write("replace:\n");
  Write(group + " {\n");
  Write("firewall {\n");
  Write(mIPv6 ? "family inet6 {\n" : "family inet {\n");
  Write("\tfilter " + ConfigName(filterName) + " {\n");
  if (mRemarks && !IsAllWhitespace(mWorkList.GetComment())) {
    Write("\t\t/* " + CommentText(mWorkList.GetComment()) + " */\n");
  }
  OutputList();
  // Closes the filter, the family and "firewall". The group itself stays open, as the prefix lists
  // belong inside it too.
  for (const char* line : {"\t}\n", "}\n", "}\n"}) Write(line);
  if (!mPolicy.empty()) {
    Write("\t\tpolicy-options {\n");
    Write(mPolicy);
    Write("\t\t}\n");
  }
  Write("}\n");
  Write("}\n");
  // Shortage of memory is reported here, ahead of the swap, so a half-written filter does not
  // reach the caller.
  if (mOutOfMemory) return GeneratorFailure(message, "Out of memory.");
  out.Swap(mText);
  return true;
}

// The working copy through the shared preparation; what JUNOS writes of a
// rule then goes by its protocol alone.
bool Convert::Preflight(std::string* message) {
  // Except rules are kept because the writers below turn them into "except" addresses and
  // "-except" ports.
  GeneratorUnroll how{mIPv6, /*objectGroups=*/true, /*destinationServiceGroups=*/false};
  how.keepExcepts = true;
  how.noICMPv4TypesInIPv6 = true;
  how.writerHandlesICMPCodeAlone = true;
  if (!PrepareForGenerator(mWorkList, how, message)) return false;
  EntryVector entries = TakeEntries(mWorkList);
  unsigned char ownerProtocol = kProtoAny;
  for (ACLEntry* rule : entries) {
    // Fields the protocol does not use neither print nor keep rules apart;
    // an Except rule goes by the protocol of the rule it belongs to.
    if (rule->mAccess != ACLExcept) ownerProtocol = rule->mProtocol;
    // An Except rule after a TCP rule keeps its flag whatever protocol it carries itself, while a
    // UDP rule loses it. Only ICMP rules keep a type and code.
    if (ownerProtocol != kProtoTCP) rule->mTCPEstablished = false;
    if (!IsICMPProtocol(ownerProtocol)) rule->mICMPType = rule->mICMPCode = kICMPSplat;
  }
  PutEntries(mWorkList, entries);
  if (!mCombine) return true;
  // The numbers record the list order before rules are combined; OutputEntryGroup sorts by them to
  // get that order back.
  mWorkList.NumberList();
  SortNetworks(mWorkList.Networks());
  SortServices(mWorkList.Services());
  mWorkList.Networks().qsort(NetworkCompareFn);
  mWorkList.Services().qsort(ServiceCompareFn);
  return true;
}

// Room for about the text of every term and prefix list, each taken in one
// block and backed by huge pages where the system offers them, so that a
// policy of many thousand terms is not copied into fresh memory each time its
// text outgrows its buffer. A guess: the text still grows past it.
void Convert::ReserveForRules() {
  constexpr uint64_t kBytesPerRule = 320;
  constexpr uint64_t kBytesPerMember = 32;
  uint64_t rules = 0, members = 0;
  // Counts the prepared rules, so this must run after Preflight. For 10,000 rules and 5,000
  // members the estimate is 3,200,000 + 160,000 bytes.
  for (const ACLEntry* rule = mWorkList.GetList(); rule; rule = rule->Next()) {
    ++rules;
    for (bool source : {true, false}) {
      // RuleSide holds member pointers for the source or the destination, so the same code serves
      // both sides of a rule.
      const RuleSide& s = SideOf(source);
      if (!(rule->*s.isNetwork)) continue;
      // An object used by several rules counts once per use, as each use writes its members out
      // again.
      if (const ACLList* network = mWorkList.GetNetworkByID(rule->*s.networkID, false)) members += network->CountList();
    }
  }
  // The sum is made in 64 bits and capped, so that the cast to 32 bits below cannot cut it short.
  const uint64_t bytes = std::min<uint64_t>(rules * kBytesPerRule + members * kBytesPerMember, UINT32_MAX / 2);
  // A failed reservation is no error: writing goes on with the buffer at hand. The advice is given
  // before the text is written, while the new pages are still mostly untouched.
  if (bytes > mText.capacity() && mText.GrowTo(static_cast<uint32_t>(bytes)) && mText.SetSize(0)) {
    AdviseHugePages(mText.data(), mText.capacity());
  }
  // With a threshold of 0 no prefix list is ever made, so mPolicy stays empty and "policy-options"
  // is left out.
  if (mPrefixListThreshold != 0) mPolicy.reserve(members * kBytesPerMember);
}

// Runs of rules with one action become terms; Except rules travel with their
// rule and comments are written in front of the rule they precede.
void Convert::OutputList() {
  RuleGroup group;
  for (ACLEntry* rule = mWorkList.GetList(); rule; rule = rule->Next()) {
    std::string_view notes = rule->Notes();
    if (rule->CommentOnly() && notes.compare(0, kNamingMark.size(), kNamingMark) == 0) {
      // The rules gathered so far must be written before the name changes, or they would take the
      // new one.
      if (!group.empty()) OutputEntryGroup(group);
      notes.remove_prefix(kNamingMark.size());
      mTermName = PrepareTermName(std::string(notes), kNamingCommentLimit);
      continue;
    }
    // These are not lost: the writers reach them from their rule through the list's links, so the
    // working list must stay linked while groups are written.
    if (rule->mAccess == ACLExcept || rule->CommentOnly()) continue;
    // A term has one action. Ending the group at each change of action also keeps permits and
    // denies in their order, on which the first match depends.
    if (!group.empty() && rule->mAccess != group.front()->mAccess) OutputEntryGroup(group);
    group.push_back(rule);
  }
  if (!group.empty()) OutputEntryGroup(group);
  // Comments at the end of the list have no rule below them to carry them. The walk goes back to
  // the first of that closing run; if the list ends in a rule, the loop below writes nothing.
  const ACLEntry* first = mWorkList.GetListTail();
  while (first && first->CommentOnly() && first->mPrev && first->mPrev->CommentOnly()) first = first->mPrev;
  for (const ACLEntry* remark = first; remark && remark->CommentOnly(); remark = remark->Next()) {
    if (mRemarks && !IsAllWhitespace(remark->Notes())) {
      Write("\t\t/* " + CommentText(remark->Notes()) + " */\n");
    }
  }
}

void Convert::OutputEntryGroup(RuleGroup& group) {
  // Without combining, each rule becomes a term of its own in list order; kind 0 tells the writers
  // that only the first rule's values count.
  if (!mCombine) {
    for (ACLEntry* rule : group) {
      mTermRules.assign(1, rule);
      OutputEntries(mTermRules, 0);
    }
    group.clear();
    return;
  }
  DoAddressCombine(group, true);
  DoAddressCombine(group, false);
  DoServiceCombine(group, true);
  DoServiceCombine(group, false);
  // Puts the group back in list order before neighbours are compared, as terms are cut from
  // consecutive rules.
  std::stable_sort(group.begin(), group.end(),
                   [](const ACLEntry* a, const ACLEntry* b) { return a->mEntryNumber < b->mEntryNumber; });
  for (size_t i = 0; i < group.size();) {
    int kind = 0;
    // The result is the index of the last rule that shares a term with rule i, and kind tells
    // which field varies among them. If i is 0 and the result 2, three rules form one term and the
    // next starts at 3.
    size_t last = CheckForCombination(group, i, kind);
    mTermRules.assign(group.begin() + i, group.begin() + last + 1);
    OutputEntries(mTermRules, kind);
    i = last + 1;
  }
  group.clear();
}

// Terms without a name become ACL1, ACL2 and so on. Under the name "WEB" they become WEB_ACL1,
// WEB_ACL2; each name keeps its own count, so if "WEB" returns later it goes on with WEB_ACL3 and
// no term name repeats.
std::string Convert::NextTermName() {
  if (mTermName.empty()) return "ACL" + std::to_string(mTermCount++);
  return mTermName + "_ACL" + std::to_string(++mTermNameCounts[mTermName]);
}

// The comments directly above the rule, top to bottom.
void Convert::OutputComments(std::string& term, const ACLEntry& rule) const {
  // Walks up to the topmost comment, then down again, stopping at the rule, whose own notes
  // OutputEntries writes inside the term.
  const ACLEntry* first = &rule;
  while (first->mPrev && first->mPrev->CommentOnly()) first = first->mPrev;
  for (const ACLEntry* remark = first; remark != &rule; remark = remark->Next()) {
    if (!IsAllWhitespace(remark->Notes())) term += "\t\t/* " + CommentText(remark->Notes()) + " */\n";
  }
}

// Port 53 must be the whole range on one side; a range such as 50-60 does not count.
bool Convert::IsDNSRule(const ACLEntry& rule) const {
  return rule.mProtocol == kProtoUDP &&
         ((rule.mSourcePort1 == 53 && rule.mSourcePort2 == 53) || (rule.mTargetPort1 == 53 && rule.mTargetPort2 == 53));
}

// The first rule speaks for the whole term: addresses, ports, flags and action are read from it
// alone. Only the field named by kind is read from each rule, so combined rules must agree in all
// the rest.
void Convert::OutputEntries(const RuleGroup& rules, int kind) {
  const ACLEntry& rule = *rules.front();
  // The term and its matches are built in members, so their buffers are reused from one term to
  // the next.
  std::string& term = mTerm;
  term.clear();
  if (mRemarks) {
    for (const ACLEntry* each : rules) OutputComments(term, *each);
  }
  // Asked for once per term, as each call advances a counter; the prefix list names are built from
  // it too.
  const std::string name = NextTermName();
  term.append("\t\tterm ").append(name).append(" {\n");
  if (mRemarks && !IsAllWhitespace(rule.Notes())) term.append("\t\t\t/* ").append(CommentText(rule.Notes())).append(" */\n");
  std::string& matches = mMatches;
  matches.clear();
  OutputAddresses(matches, rule, name, true);
  OutputAddresses(matches, rule, name, false);
  OutputProtocolLines(matches, rules, kind);
  if (HasPorts(rule.mProtocol)) {
    OutputPorts(matches, rule, true);
    OutputPorts(matches, rule, false);
  }
  if (rule.mTCPEstablished) matches += "\t\t\t\ttcp-established\n";
  const bool dns = mDisaHack && IsDNSRule(rule);
  const bool icmp = mDisaHack && rule.mProtocol == kProtoICMP;
  if (dns) matches += "\t\t\t\t/*DNS-FROM*/\n";
  if (icmp) matches += "\t\t\t\t/*ICMP-FROM*/\n";
  // A rule that matches everything gets no "from" block, since a term without one matches every
  // packet.
  if (!matches.empty()) term.append("\t\t\tfrom {\n").append(matches).append("\t\t\t}\n");
  term += "\t\t\tthen {\n";
  if (rule.mLog) term += "\t\t\t\tsyslog;\n";
  if (rule.mCount) term += "\t\t\t\tcount " + QuotedText(CountName(rule)) + ";\n";
  // Every action other than ACLDeny is written as "accept". The line break comes later, so that a
  // marker stays on the same line.
  term += rule.mAccess == ACLDeny ? "\t\t\t\tdiscard;" : "\t\t\t\taccept;";
  term += icmp ? "/*ICMP-THEN*/" : dns ? "/*DNS-THEN*/" : "";
  term += "\n\t\t\t}\n\t\t}\n";
  Write(term);
}

void Convert::OutputProtocolLines(std::string& matches, const RuleGroup& rules, int kind) const {
  const ACLEntry& rule = *rules.front();
  // No protocol statement means any protocol.
  if (rule.mProtocol == kProtoAny) return;
  const char* keyword = !mIPv6 ? "protocol" : mPayloadProtocol ? "payload-protocol" : "next-header";
  matches.append("\t\t\t\t").append(keyword).append(" [");
  // Rules that differ only in protocol list one word each, as in "protocol [tcp udp ];"; otherwise
  // the first rule's word stands for all. The same pattern serves ICMP types and codes below.
  for (size_t i = 0; i < (kind == kKindProtocol ? rules.size() : 1); ++i) {
    std::string number;
    matches += ProtocolWord(rules[i]->mProtocol, number);
  }
  matches += "];\n";
  if (!IsICMPProtocol(rule.mProtocol)) return;
  // A code with any type is a condition of its own: dropped, the rule would
  // match every code.
  if (rule.mICMPType != kICMPSplat) {
    matches += "\t\t\t\ticmp-type [";
    for (size_t i = 0; i < (kind == kKindICMPType ? rules.size() : 1); ++i) {
      matches += ICMPTypeWord(rule.mProtocol, rules[i]->mICMPType);
    }
    matches += "];\n";
  }
  if (rule.mICMPCode == kICMPSplat) return;
  matches += "\t\t\t\ticmp-code [";
  for (size_t i = 0; i < (kind == kKindICMPCode ? rules.size() : 1); ++i) {
    matches += Format("%d ", rules[i]->mICMPCode);
  }
  matches += "];\n";
}

// Every address is written as the family's whole space: "Any" is no address
// the router takes. An IPv4 filter writes its prefix lists in IPv4 form too,
// as it passes over an IPv6 prefix such as "::/96", the stored IPv4 any.
std::string Convert::AddressText(const cpAddr_t& address, unsigned int prefix) const {
  char text[kAddressTextSize];
  if (mIPv6) return prefix == 0 ? "::/0" : ACLAddressAndMaskToTextV6(text, address, prefix);
  return prefix == 0 ? "0.0.0.0/0" : ACLAddressAndMaskToTextV4(text, address, prefix);
}

void Convert::OutputAddresses(std::string& matches, const ACLEntry& rule, const std::string& termName, bool source) {
  // For example "ACL3-IN-SRC". The term name makes it unique within the filter, and the suffix
  // keeps the two sides of a term apart.
  auto prefixList = [&] { return termName + "-" + mDirectionWord + (source ? "-SRC" : "-DST"); };
  const RuleSide& s = SideOf(source);
  if (rule.*s.isNetwork) {
    ACLList* network = mWorkList.GetNetworkByID(rule.*s.networkID, false);
    bool hasExcepts = false;
    for (const ACLEntry* e = network->GetList(); e; e = e->Next()) hasExcepts = hasExcepts || e->mAccess == ACLExcept;
    // With a threshold of 5, an object of five members becomes a prefix list and one of four stays
    // inline. An object with exceptions stays inline whatever its size, as CreatePrefixList writes
    // no "except".
    if (mPrefixListThreshold != 0 && network->CountList() >= mPrefixListThreshold && !hasExcepts) {
      const std::string name = prefixList();
      CreatePrefixList(*network, name);
      AppendPrefixListMatch(matches, name, source);
    } else {
      OutputNetwork(matches, *network, source);
    }
  } else if (rule.*s.cidr != 0 && mPrefixListThreshold == 1 && !NextExcept(&rule)) {
    // A single address counts as a list of one, so only a threshold of 1 moves it out, and only
    // when no Except rule follows.
    const std::string name = prefixList();
    CreatePrefixListFromEntry(rule, name, source);
    AppendPrefixListMatch(matches, name, source);
  } else {
    OutputInlineAddresses(matches, rule, source);
  }
}

// The rule's own address and the addresses its Except rules carve out.
void Convert::OutputInlineAddresses(std::string& matches, const ACLEntry& rule, bool source) const {
  const RuleSide& s = SideOf(source);
  auto prefixOf = [&s](const ACLEntry& e) { return e.*s.cidr; };
  auto addressOf = [&s](const ACLEntry& e) { return e.*s.address; };
  std::string excepted;
  for (const ACLEntry* e = rule.Next(); e && e->IsExceptEntry(); e = e->Next()) {
    // An Except rule that is any on this side narrows nothing here and is passed over.
    if (!IsAny(prefixOf(*e))) excepted += "\t\t\t\t\t" + AddressText(addressOf(*e), prefixOf(*e)) + " except;\n";
  }
  // The router matches an address list by its longest prefix, so a list of
  // exceptions alone matches no address: any address less the exceptions
  // is written as the family's whole space less them.
  std::string lines;
  if (!IsAny(prefixOf(rule))) {
    lines = "\t\t\t\t\t" + AddressText(addressOf(rule), prefixOf(rule)) + ";\n";
  } else if (!excepted.empty()) {
    lines = std::string("\t\t\t\t\t") + (mIPv6 ? "::/0" : "0.0.0.0/0") + ";\n";
  }
  lines += excepted;
  // Any address without exceptions needs no statement.
  if (lines.empty()) return;
  matches.append(source ? "\t\t\t\tsource-address {\n" : "\t\t\t\tdestination-address {\n")
      .append(lines)
      .append("\t\t\t\t}\n");
}

void Convert::OutputNetwork(std::string& matches, ACLList& network, bool source) const {
  matches += source ? "\t\t\t\tsource-address {\n" : "\t\t\t\tdestination-address {\n";
  // Sorts the working list's object in place, so later uses of the same object see the sorted
  // order as well.
  SortNetworkEntries(network);
  for (const ACLEntry* e = network.GetList(); e; e = e->Next()) {
    // Members hold their address in the source fields, whichever side of the rule uses the object.
    matches += "\t\t\t\t\t" + AddressText(e->mSource, e->mSourceCIDR) +
               (e->mAccess == ACLExcept ? " except" : "") + ";\n";
  }
  matches += "\t\t\t\t}\n";
}

// The name must be the very one written into the term, as the router links the two by name.
void Convert::CreatePrefixList(const ACLList& network, const std::string& name) {
  std::string text = "\t\t\t\tprefix-list " + name + " {\n";
  for (const ACLEntry* e = network.GetList(); e; e = e->Next()) {
    text += "\t\t\t\t\t" + AddressText(e->mSource, e->mSourceCIDR) + ";\n";
  }
  mPolicy += text;
  mPolicy += "\t\t\t\t}\n";
}

void Convert::CreatePrefixListFromEntry(const ACLEntry& rule, const std::string& name, bool source) {
  const RuleSide& s = SideOf(source);
  const std::string address = AddressText(rule.*s.address, rule.*s.cidr);
  mPolicy += "\t\t\t\tprefix-list " + name + " {\n\t\t\t\t\t" + address + ";\n\t\t\t\t}\n";
}

// Port matches of one side. With exceptions, the included ranges are turned
// into exceptions of their own, as JUNOS cannot mix both forms in one term.
void Convert::OutputPorts(std::string& matches, const ACLEntry& rule, bool source) {
  std::vector<PortRange> include, excepts;
  const RuleSide& s = SideOf(source);
  if (rule.*s.isService) {
    ACLList* service = mWorkList.GetServiceByID(rule.*s.serviceID, false);
    bool allPorts = false;
    for (const ACLEntry* e = service ? service->GetList() : nullptr; e; e = e->Next()) {
      if (IsAllPorts(e->mSourcePort1, e->mSourcePort2)) {
        // A member of every port makes the object match every port.
        allPorts = allPorts || e->mAccess != ACLExcept;
        // An Except member of every port is passed over as well and adds no exception.
        continue;
      }
      (e->mAccess == ACLExcept ? excepts : include).push_back({e->mSourcePort1, e->mSourcePort2});
    }
    // Clearing the ranges makes the object stand for every port, while its exceptions still apply.
    if (allPorts) include.clear();
  } else {
    PortRange own{rule.*s.port1, rule.*s.port2};
    if (!IsAllPorts(own.low, own.high)) include.push_back(own);
  }
  // Exceptions from the Except rules that follow join those of the service object.
  for (const ACLEntry* e = rule.Next(); e && e->IsExceptEntry(); e = e->Next()) {
    PortRange range{e->*s.port1, e->*s.port2};
    if (!IsAllPorts(range.low, range.high)) excepts.push_back(range);
  }
  const char* side = source ? "source-port" : "destination-port";
  if (excepts.empty()) {
    for (const PortRange& range : include) AppendPortMatch(matches, side, "", range);
    return;
  }
  // For ports 80-90 except 85 the term excludes 91 to CP_MAX_PORT, CP_MIN_PORT to 79, and 85,
  // which leaves 80-84 and 86-90. Without the gaps, every port but 85 would match.
  std::vector<PortRange> gaps = Gaps(include);
  excepts.insert(excepts.begin(), gaps.begin(), gaps.end());
  for (const PortRange& range : excepts) AppendPortMatch(matches, side, "-except", range);
}

}  // namespace junos

bool ConvertACLToJuniper2(cpBuffer& out, const ACLList& list, const std::string& filterName, bool ipv6, bool combine,
                          bool flagSpecial, bool remarks, bool payloadProtocol, unsigned prefixListThreshold,
                          const std::string& groupName, std::string* message) {
  // Each call has a converter of its own, so term numbers and names do not carry over between
  // filters.
  junos::Convert convert(ipv6, combine, flagSpecial, remarks, payloadProtocol, prefixListThreshold);
  return convert.Run(out, list, filterName, groupName, message);
}

bool ConvertACLToJuniper2(cpBuffer& out, ACLList&& list, const std::string& filterName, bool ipv6, bool combine,
                          bool flagSpecial, bool remarks, bool payloadProtocol, unsigned prefixListThreshold,
                          const std::string& groupName, std::string* message) {
  junos::Convert convert(ipv6, combine, flagSpecial, remarks, payloadProtocol, prefixListThreshold);
  // The move selects the Run that takes the list over; without it the named parameter would be
  // copied.
  return convert.Run(out, std::move(list), filterName, groupName, message);
}
