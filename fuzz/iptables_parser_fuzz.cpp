#include <cstddef>
#include <cstdint>
#include <string>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "translate/IptablesGenerator.h"
#include "translate/IptablesParser.h"
#include "fuzz/ImportRuleChecks.h"

namespace {

// Every rule a parser hands back must be a valid rule: masked prefixes of at
// most 128 bits, ordered port ranges within 0-65535.
bool ValidRule(const ACLEntry& e) {
  cpAddr_t source = e.mSource, target = e.mTarget;
  ACLEntry::MaskAddress(&source, static_cast<int>(e.mSourceCIDR));
  ACLEntry::MaskAddress(&target, static_cast<int>(e.mTargetCIDR));
  return e.mSourceCIDR <= CP_MAX_CIDR && e.mTargetCIDR <= CP_MAX_CIDR && EqualAddr(source, e.mSource) &&
         EqualAddr(target, e.mTarget) && e.mSourcePort1 <= e.mSourcePort2 && e.mSourcePort2 <= CP_MAX_PORT &&
         e.mTargetPort1 <= e.mTargetPort2 && e.mTargetPort2 <= CP_MAX_PORT;
}

// ip6tables text: a rule names an IPv6 address or ICMPv6. The generator
// writes the list in that family.
bool IPv6Rules(const ACLList& list) {
  for (const ACLEntry* e = list.GetList(); e; e = e->Next())
    if (!e->CommentOnly() && (!e->IsIPv4() || e->mProtocol == kProtoICMPv6)) return true;
  return false;
}

// An IPv6 rule set cannot match an ICMPv4 type, so its generator refuses a
// list that denies one.
bool DeniesICMPv4Type(const ACLList& list) {
  for (const ACLEntry* e = list.GetList(); e; e = e->Next())
    if (e->mAccess == ACLDeny && e->mProtocol == kProtoICMP && e->mICMPType != kICMPSplat) return true;
  return false;
}

}  // namespace

// iptables-save text comes from devices and uploads. Whatever the reader
// accepts must be valid, and the generator's text for it must read back
// without a single failing line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cpBuffer text(data, static_cast<uint32_t>(size));
  for (bool input : {true, false}) {
    ACLList list;
    std::string error;
    if (!ConvertIptablesToACL(list, error, text, input, false)) {
      if (list.GetList()) __builtin_trap();
      continue;
    }
    for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
      if (!ValidRule(*e)) __builtin_trap();
    }
    CheckNoPortsWithoutProtocol(list);
    CheckFrontEndPassesMessages(text, input ? "INPUT" : "OUTPUT", list, error);
    cpBuffer generated;
    const bool ipv6 = IPv6Rules(list);
    if (!ConvertACLToIptables(generated, list, ipv6, input, !input)) {
      if (ipv6 && DeniesICMPv4Type(list)) continue;
      __builtin_trap();
    }
    ACLList back;
    std::string backError;
    if (!ConvertIptablesToACL(back, backError, generated, input, false) || !backError.empty()) __builtin_trap();
  }
  return 0;
}
