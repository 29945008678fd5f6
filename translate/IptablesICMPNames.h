#ifndef VANTREL_TRANSLATE_IPTABLESICMPNAMES_H
#define VANTREL_TRANSLATE_IPTABLESICMPNAMES_H

// The ICMP and ICMPv6 message names iptables and ip6tables accept after
// "--icmp-type" and "--icmpv6-type". A name stands either for a type with
// every code (code 65535) or for one code of a type. Names are the tools'
// own: "destination-unreachable" is every code of type 1 to ip6tables,
// which no other family's table says. False for a name neither tool knows.
bool IptablesICMPName(const char* name, bool icmpv6, unsigned short& type, unsigned short& code);

#endif
