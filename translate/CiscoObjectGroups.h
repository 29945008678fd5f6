#ifndef VANTREL_TRANSLATE_CISCOOBJECTGROUPS_H
#define VANTREL_TRANSLATE_CISCOOBJECTGROUPS_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acl/cpAddr.h"

class ACLEntry;
class ACLList;
class cpStringArray;

// Named object-groups of Cisco PIX, ASA and IOS configurations. A group's
// members are either keyword lines ("network-object ...", "port-object ...",
// and "group-object NAME" for a nested group) under an "object-group" command,
// or indented bare values under a listing heading such as
// "Network object group NAME".

// Where each group's header stands in a configuration, found in one pass, so
// that reading many groups, and the groups they nest, never searches the
// whole configuration for each.
class ObjectGroupIndex {
 public:
  explicit ObjectGroupIndex(const cpStringArray& config);
  // The groups of the lines from begin up to end alone, a slice of a large
  // configuration indexed on a thread of its own.
  ObjectGroupIndex(const cpStringArray& config, uint32_t begin, uint32_t end);
  // Takes in the groups of the slice that follows this one's, as one pass
  // over both would have found them: a group or object defined in both
  // keeps its first line, a name its last address.
  void Append(ObjectGroupIndex&& next);
  const cpStringArray& Config() const { return mConfig; }
  // The line of the group's first header; the configuration's size when none.
  uint32_t HeaderLine(bool network, const std::string& name) const;
  // The line of an ASA "object network NAME" or "object service NAME"
  // definition; the configuration's size when none.
  uint32_t ObjectLine(bool network, const std::string& name) const;
  // The address an ASA "name ADDRESS NAME" command gives the name; null for
  // a word no such command names.
  const std::string* NamedAddress(const std::string& name) const;
  bool HasNames() const { return !mNames.empty(); }

 private:
  void AddName(const char* line);

  const cpStringArray& mConfig;
  std::unordered_map<std::string, std::string> mNames;
  std::unordered_map<std::string, uint32_t> mHeaders[2];  // service, network
  std::unordered_map<std::string, uint32_t> mObjects[2];  // service, network
};

// The address of an ASA network object: its one "host", "subnet", or a
// "range" that is one subnet. False for any other definition (several lines,
// "fqdn", a range of no single prefix) and for a name not defined.
bool NetworkObjectAddress(const ObjectGroupIndex& groups, const std::string& name, cpAddr_t& address, int& prefix);
// The same for an object of any one definition, a range among them: the
// prefixes that cover its addresses exactly (16-byte form).
bool NetworkObjectPrefixes(const ObjectGroupIndex& groups, const std::string& name,
                           std::vector<std::pair<cpAddr_t, unsigned int>>& prefixes);

// The values of an ASA group of protocols ("object-group protocol NAME",
// members "protocol-object tcp") or of ICMP types ("object-group icmp-type
// NAME", members "icmp-object echo"), nested groups included, in order;
// kind is "protocol" or "icmp-type". False when the group is not defined or
// holds a line of another kind.
bool LoadValueGroup(std::vector<std::string>& values, const cpStringArray& config, const std::string& kind,
                    const std::string& name);

// The member lines of the named group exactly as they stand (the array is
// cleared first); true when at least one was found.
bool LoadNetworkObjectGroup(cpStringArray& members, const cpStringArray& config, const std::string& name);
bool LoadServiceObjectGroup(cpStringArray& members, const cpStringArray& config, const std::string& name);

// The group as a network object (one entry per member network, in the source
// address) or a service object (protocol 6, one entry per member port range,
// in the source ports), appended to the given list. Nested groups are followed.
// problems is cleared and receives one line per member that could not be read
// ("\r\n" between them); true when the list holds an entry, and then its
// comment is the group's name.
bool LoadNetworkObjectGroup(ACLList& object, std::string& problems, const cpStringArray& config,
                            const std::string& name);
bool LoadServiceObjectGroup(ACLList& object, std::string& problems, const cpStringArray& config,
                            const std::string& name);
// The same through an index, for reading many groups of one configuration.
bool LoadNetworkObjectGroup(cpStringArray& members, const ObjectGroupIndex& groups, const std::string& name);
bool LoadServiceObjectGroup(cpStringArray& members, const ObjectGroupIndex& groups, const std::string& name);
bool LoadNetworkObjectGroup(ACLList& object, std::string& problems, const ObjectGroupIndex& groups,
                            const std::string& name);
bool LoadServiceObjectGroup(ACLList& object, std::string& problems, const ObjectGroupIndex& groups,
                            const std::string& name);
// What a service group's members say beyond their port ranges: the
// protocols they name (their own "tcp", "udp" or "tcp-udp", else the group
// header's): kServiceTCP, kServiceUDP or both when every member names the
// same, kServiceMixed when they differ; and, for a group in a rule's protocol
// field, whose ports they are: a member naming its protocol gives the
// destination's ports unless it says "source". Members keep protocol 6
// unless they name udp alone.
enum ServiceProtocols : unsigned { kServiceTCP = 1, kServiceUDP = 2, kServiceMixed = 4 };
enum ServicePorts : unsigned { kPortsSource = 1, kPortsDestination = 2 };
struct ServiceTraits {
  unsigned protocols = 0;
  unsigned ports = 0;  // ServicePorts bits; 0 when no member names a side
};
bool LoadServiceObjectGroup(ACLList& object, std::string& problems, const ObjectGroupIndex& groups,
                            const std::string& name, ServiceTraits& traits);

// One service member line as the device reads it: "port-object eq 80", a
// bare listing value, or a protocol member ("tcp eq 80", "udp source range
// 1 1023", "service-object tcp-udp destination eq 53"). The range goes to
// the entry's source ports. False for a member of every port, of no ports,
// or of ports on both sides. headerProtocols stand for a member naming none.
bool ReadServiceMember(const char* line, unsigned headerProtocols, ACLEntry& entry, ServiceTraits& traits);

// ASA's words for every address, as members of a network object: "any" is
// every address of either family, "any4" every IPv4 address and "any6" every
// IPv6 one, which is every address but the IPv4 space (an Except member).
// False, adding nothing, for any other word.
bool AddEveryAddressMembers(const char* word, ACLList& object);

#endif
