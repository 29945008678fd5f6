#include "translate/IptablesGenerator.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/ACLUnroll.h"
#include "acl/acltext.h"
#include "base/HugePages.h"
#include "base/cpBuffer.h"
#include "base/cpString.h"
#include "translate/GeneratorPrepare.h"
#include "translate/GeneratorText.h"

namespace {

// Rule lines are appended piece by piece to the one output text: a policy of
// a million lines is written without a million intermediate strings.
void AppendAddress(std::string& out, const char* option, cpAddr_t address, unsigned int prefix, bool ipv6) {
  char text[kAddressTextSize];
  out += option;
  out += ipv6 ? ACLAddressAndMaskToTextV6(text, address, prefix) : ACLAddressAndMaskToTextV4(text, address, prefix);
}

void AppendNumber(std::string& out, const char* before, unsigned int number) {
  out += before;
  out += std::to_string(number);
}

void AppendPortRange(std::string& out, const char* option, unsigned int low, unsigned int high) {
  AppendNumber(out, option, low);
  if (low != high) AppendNumber(out, ":", high);
}

bool AllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

// ICMPv6 is its own protocol and match module in ip6tables; the ICMP form
// would not load there.
void AppendIcmpMatch(std::string& out, const ACLEntry& rule) {
  bool v6 = rule.mProtocol == kProtoICMPv6;
  out += v6 ? " -p ipv6-icmp" : " -p icmp";
  if (rule.mICMPType == kICMPSplat) return;
  AppendNumber(out, v6 ? " -m icmp6 --icmpv6-type " : " -m icmp --icmp-type ", rule.mICMPType);
  if (rule.mICMPCode != kICMPSplat) AppendNumber(out, "/", rule.mICMPCode);
}

void AppendProtocolMatch(std::string& out, const ACLEntry& rule) {
  if (IsICMPProtocol(rule.mProtocol)) return AppendIcmpMatch(out, rule);
  if (rule.mProtocol == kProtoAny) return;
  if (!HasPorts(rule.mProtocol)) return AppendNumber(out, " -p ", rule.mProtocol);
  const char* name = rule.mProtocol == kProtoTCP ? "tcp" : "udp";
  out += " -p ";
  out += name;
  bool sourcePorts = !AllPorts(rule.mSourcePort1, rule.mSourcePort2);
  bool targetPorts = !AllPorts(rule.mTargetPort1, rule.mTargetPort2);
  if (sourcePorts || targetPorts) {
    out += " -m ";
    out += name;
  }
  if (sourcePorts) AppendPortRange(out, " --sport ", rule.mSourcePort1, rule.mSourcePort2);
  if (targetPorts) AppendPortRange(out, " --dport ", rule.mTargetPort1, rule.mTargetPort2);
}

// IPv4 "any" (::/96) is every address of an IPv4 chain, so no match.
bool MatchesAddress(unsigned int prefix, bool ipv6) { return prefix > (ipv6 ? 0 : kIPv4CIDROffset); }

void AppendRuleMatch(std::string& out, const ACLEntry& rule, const char* chain, bool ipv6) {
  out += "-A ";
  out += chain;
  if (MatchesAddress(rule.mSourceCIDR, ipv6)) AppendAddress(out, " -s ", rule.mSource, rule.mSourceCIDR, ipv6);
  if (MatchesAddress(rule.mTargetCIDR, ipv6)) AppendAddress(out, " -d ", rule.mTarget, rule.mTargetCIDR, ipv6);
  AppendProtocolMatch(out, rule);
  // Established means nothing to other protocols; matched, it would narrow the rule to replies.
  if (rule.mTCPEstablished && rule.mProtocol == kProtoTCP) out += " -m state --state RELATED,ESTABLISHED";
}

void AppendRuleLines(std::string& out, const ACLEntry& rule, const char* chain, bool ipv6) {
  if (rule.Notes()[0] != '\0') out += IptablesCommentLine(rule.Notes());
  if (rule.CommentOnly()) return;
  const char* target = rule.mAccess == ACLPermit ? " -j ACCEPT \n" : rule.mAccess == ACLDeny ? " -j DROP \n" : nullptr;
  if (!rule.mLog && !target) return;
  size_t start = out.size();
  AppendRuleMatch(out, rule, chain, ipv6);
  if (rule.mLog) {
    const std::string match = out.substr(start);
    out += " -j LOG \n";
    if (target) out += match;
  }
  if (target) out += target;
}

// Each rule's lines are built in one reused text and then appended.
bool AppendChain(cpBuffer& out, ACLList& plain, bool ipv6, const char* chain) {
  std::string lines = cpString::Create("-F %s\n:%s DROP \n", chain, chain);
  if (!AppendGrowing(out, lines)) return false;
  MemberRuleWriter write = [&](const ACLEntry& rule) {
    lines.clear();
    AppendRuleLines(lines, rule, chain, ipv6);
    return AppendGrowing(out, lines);
  };
  for (const ACLEntry* rule = plain.GetList(); rule; rule = rule->Next()) {
    if (!ForEachMemberRule(plain, *rule, write)) return false;
  }
  return true;
}

// Room for about the text of every rule line, taken in one block, so that a
// large rule set is not copied each time the text outgrows its buffer, and
// backed by huge pages where the system offers them. A guess: the text
// still grows when the lines are longer.
void ReserveForRules(cpBuffer& out, ACLList& plain, unsigned int chains) {
  constexpr uint64_t kBytesPerLine = 96;
  uint64_t lines = 0;
  MemberRuleWriter count = [&lines](const ACLEntry&) { return ++lines, true; };
  for (const ACLEntry* rule = plain.GetList(); rule; rule = rule->Next()) ForEachMemberRule(plain, *rule, count);
  uint64_t bytes = std::min<uint64_t>(lines * chains * kBytesPerLine, UINT32_MAX / 2);
  if (bytes == 0 || !out.GrowTo(static_cast<uint32_t>(bytes)) || !out.SetSize(0)) return;
  AdviseHugePages(out.data(), out.capacity());
}

// The kernel's ICMP match takes type 255 for every ICMP message, whatever
// the code (iptables writes "any" so): a permit of that type would let every
// message through, and is left out. A deny denies every message, which only
// denies more. ip6tables' ICMPv6 match has no such type.
void LeaveOutEveryMessagePermits(ACLList& plain, std::string* message) {
  constexpr unsigned short kEveryICMPMessage = 255;
  for (ACLEntry* rule = plain.GetList(); rule;) {
    ACLEntry* next = rule->Next();
    if (!rule->CommentOnly() && rule->mAccess == ACLPermit && rule->mProtocol == kProtoICMP &&
        rule->mICMPType == kEveryICMPMessage) {
      GeneratorLeftOut(message, plain, *rule, "iptables reads ICMP type 255 as every ICMP message");
      plain.Remove(rule, true);
    }
    rule = next;
  }
}

// iptables knows only plain rules: sub-lists, objects and exceptions are
// expanded on the list itself.
bool RenderIptables(cpBuffer& out, ACLList& plain, bool ipv6, bool inputChain, bool outputChain,
                    std::string* message) {
  GeneratorUnroll how{ipv6, false, false};
  how.membersInPlace = true;
  // ip6tables has no ICMPv4 match to take a type.
  how.noICMPv4TypesInIPv6 = true;
  if (!PrepareForGenerator(plain, how, message)) return false;
  if (!ipv6) LeaveOutEveryMessagePermits(plain, message);
  // A rate-limited rule writes no rule line (only its log line, when it logs).
  for (const ACLEntry* rule = plain.GetList(); rule; rule = rule->Next()) {
    if (rule->mAccess == ACLRatelimit) GeneratorLeftOut(message, plain, *rule, "the device has no rate limit in a list");
  }
  cpBuffer built;
  ReserveForRules(built, plain, (inputChain ? 1 : 0) + (outputChain ? 1 : 0));
  bool ok = AppendGrowing(built, "*filter\n") && (!inputChain || AppendChain(built, plain, ipv6, "INPUT")) &&
            (!outputChain || AppendChain(built, plain, ipv6, "OUTPUT")) && AppendGrowing(built, "COMMIT\n");
  if (!ok) return GeneratorFailure(message, "Out of memory.");
  out.Swap(built);
  return true;
}

}  // namespace

bool ConvertACLToIptables(cpBuffer& out, const ACLList& list, bool ipv6, bool inputChain, bool outputChain,
                          std::string* message) {
  ACLList plain;
  if (!plain.CopyList(list)) return GeneratorFailure(message, "Out of memory.");
  return RenderIptables(out, plain, ipv6, inputChain, outputChain, message);
}

bool ConvertACLToIptables(cpBuffer& out, ACLList&& list, bool ipv6, bool inputChain, bool outputChain,
                          std::string* message) {
  ACLList plain;
  if (!TakeListOver(plain, list)) return GeneratorFailure(message, "Out of memory.");
  return RenderIptables(out, plain, ipv6, inputChain, outputChain, message);
}
