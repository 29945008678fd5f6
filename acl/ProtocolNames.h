#ifndef VANTREL_ACL_PROTOCOLNAMES_H
#define VANTREL_ACL_PROTOCOLNAMES_H

#include <string>

#include "acl/ACLEntry.h"
#include "base/cpString.h"

// A named ICMP or ICMPv6 message; a code of kICMPSplat means any code of the
// type. Tables end with a row whose name is null.
struct ICMPMsgEntry {
  const char* name;
  unsigned short type;
  unsigned short code;
};

// The name of an IP protocol number (never null).
const char* ACLDeployProtocolToText(unsigned char protocol);
// The text of a protocol in an exchanged list (CSV, XML): its name, or its
// number where the name reads back as another protocol (39, whose name
// "ddp" is 37's too).
std::string ACLExchangedProtocolText(unsigned char protocol);
// The text of a protocol in option lists: "tcp (6)", or the number alone for
// a protocol without a name. The name is that of the number's low 8 bits.
cpString ProtoOption(int protocol);
// A protocol name, alias, number 0-255 ("6 (tcp)" too) or "any".
bool ACLTextToDeployProtocol(const char* text, unsigned char& protocol);

// "*/*" or a message name of the chosen table, without regard to case. Either
// pointer may be null.
bool GetICMPMsgID(bool icmpv6, const char* text, unsigned short* type, unsigned short* code);
// The first name with exactly this type and code, or null.
const char* GetICMPName(bool icmpv6, unsigned short type, unsigned short code);
// The name, or "type/code" with "*" for any.
std::string GetICMPDisplayString(bool icmpv6, unsigned short type, unsigned short code);
const ICMPMsgEntry* GetNamedICMPCombinations(bool icmpv6);

#endif
