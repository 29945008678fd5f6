#ifndef VANTREL_TRANSLATE_JUNOSICMPNAMES_H
#define VANTREL_TRANSLATE_JUNOSICMPNAMES_H

// The ICMP type and code names of JUNOS filters, per family: under "family
// inet6" a name means an ICMPv6 message ("echo-request" is 128 there, 8
// under "family inet"). The filter reader and the filter writer share them,
// so what one writes the other reads back.
namespace junos {

struct ICMPName {
  const char* name;
  unsigned int number;
};

// Tables end with a null name.
const ICMPName* ICMPTypeNames(bool ipv6);
const ICMPName* ICMPCodeNames(bool ipv6);
// The name of a type, null when the family has none for it.
const char* ICMPTypeName(bool ipv6, unsigned int type);

}  // namespace junos

#endif
