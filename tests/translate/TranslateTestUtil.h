#ifndef VANTREL_TESTS_TRANSLATE_TRANSLATETESTUTIL_H
#define VANTREL_TESTS_TRANSLATE_TRANSLATETESTUTIL_H

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "translate/CiscoParser.h"

// Configuration lines written one per array element.
inline cpStringArray Lines(const std::string& text) {
  cpStringArray lines;
  lines.AddSplitLines(text);
  return lines;
}

inline cpBuffer Buffer(const std::string& text) { return cpBuffer(text.data(), static_cast<uint32_t>(text.size())); }

// Parses the named Cisco list; messages is "" when the parser had nothing to say.
inline bool ParseCisco(ACLList& out, std::string& messages, const std::string& config, const char* name,
                       bool separateRemarks = true) {
  char* text = nullptr;
  bool ok = ConvertCiscoToACL(out, Buffer(config), name, &text, separateRemarks);
  messages = text ? text : "";
  free(text);
  return ok;
}

inline const ACLEntry* EntryAt(const ACLList& list, unsigned int index) {
  const ACLEntry* entry = list.GetList();
  while (entry && index--) entry = entry->Next();
  return entry;
}

// A rule's fields in one line, for tables of expected results:
// "permit 6 10.0.0.0/104:0-65535 > any:80-80", with " icmp=T/C", " est",
// " log", " count", " net=S/T", " svc=S/T" and " notes=..." when set. An
// IPv4 address shows in dotted form with its prefix as stored.
inline std::string AddressText(const cpAddr_t& address, unsigned int prefix) {
  if (prefix == 0) return "any";
  char text[INET6_ADDRSTRLEN];
  static const uint8_t zeros[12] = {};
  bool v4 = memcmp(address.bytes, zeros, 12) == 0;
  inet_ntop(v4 ? AF_INET : AF_INET6, v4 ? address.bytes + 12 : address.bytes, text, sizeof text);
  return std::string(text) + "/" + std::to_string(prefix);
}

inline std::string Describe(const ACLEntry& e) {
  if (e.CommentOnly()) return std::string("comment ") + e.Notes();
  std::string out = e.mAccess == ACLPermit ? "permit " : e.mAccess == ACLDeny ? "deny " : "other ";
  out += std::to_string(e.mProtocol) + " " + AddressText(e.mSource, e.mSourceCIDR);
  auto ports = [](unsigned int low, unsigned int high) {
    return ":" + std::to_string(low) + "-" + std::to_string(high);
  };
  if (HasPorts(e.mProtocol)) out += ports(e.mSourcePort1, e.mSourcePort2);
  out += " > " + AddressText(e.mTarget, e.mTargetCIDR);
  if (HasPorts(e.mProtocol)) out += ports(e.mTargetPort1, e.mTargetPort2);
  if (e.mICMPType != kICMPSplat || e.mICMPCode != kICMPSplat)
    out += " icmp=" + std::to_string(e.mICMPType) + "/" + std::to_string(e.mICMPCode);
  if (e.mTCPEstablished) out += " est";
  if (e.mLog) out += " log";
  if (e.mCount) out += " count";
  if (e.mSourceIsNetwork || e.mTargetIsNetwork)
    out += " net=" + std::to_string(e.mSourceIsNetwork ? e.mSourceNetworkID : 0) + "/" +
           std::to_string(e.mTargetIsNetwork ? e.mTargetNetworkID : 0);
  if (e.mSourceIsService || e.mTargetIsService)
    out += " svc=" + std::to_string(e.mSourceIsService ? e.mSourceServiceID : 0) + "/" +
           std::to_string(e.mTargetIsService ? e.mTargetServiceID : 0);
  if (*e.Notes()) out += std::string(" notes=") + e.Notes();
  return out;
}

// Every entry of the list described, joined by " | ".
inline std::string DescribeList(const ACLList& list) {
  std::string out;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) out += (out.empty() ? "" : " | ") + Describe(*e);
  return out;
}

#endif
