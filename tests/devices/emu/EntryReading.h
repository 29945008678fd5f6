#ifndef VANTREL_TESTS_DEVICES_EMU_ENTRYREADING_H
#define VANTREL_TESTS_DEVICES_EMU_ENTRYREADING_H

#include <cstdint>
#include <string>
#include <vector>

// A Cisco-like list entry read as the routers and FTOS switches read it: a
// dotted mask after an address is a wildcard mask ("154.44.123.34
// 0.0.255.255" is every address 154.44.x.x), "/N" after an address (joined
// or apart) a prefix, "host A" one address, "any" every one.

// The entry as the device stores it: each address cleared under its mask
// ("154.44.0.0 0.0.255.255", "10.1.1.0/24"), a prefix written apart joined
// to its address; every other word as typed.
std::string StoredEntry(const std::string& line);

// The entry as "show ip accounting access-list" shows it: a prefix apart
// from its address ("10.1.1.0 /24").
std::string AccountingEntry(const std::string& stored);

// The entry as IOS shows it under "show ip access-lists", numbered: a
// one-address mask as "host A", port 80 by its name, a standard entry's
// mask after ", wildcard bits".
std::string IosListEntry(const std::string& stored, int number, bool standard);

// One packet offered to a list.
struct EntryPacket {
  std::string protocol;  // "tcp", "udp" or "icmp"
  uint32_t source;
  uint32_t destination;
  unsigned port;  // the destination port
};

// What the list's entries (IPv4, in order, sequence numbers and remarks as
// stored) decide for the packet: the action of the first entry that matches
// it, "deny" when none does, as the device filters.
std::string ListDecides(const std::vector<std::string>& entries, const EntryPacket& packet);

// The entries of a list block of a router configuration file ("ip
// access-list extended NAME" and its indented lines).
std::vector<std::string> ConfigListEntries(const std::string& configFile, const std::string& name);

// The list a router configuration file binds to the interface in the
// direction ("in" or "out"), IPv4; "" for none.
std::string ConfigBoundList(const std::string& configFile, const std::string& interface, const std::string& direction);

// What the router configuration file filters the packet with on the
// interface, inbound: the decision of the list bound there, "permit" where
// none is bound.
std::string ConfigDecides(const std::string& configFile, const std::string& interface, const EntryPacket& packet);

#endif
