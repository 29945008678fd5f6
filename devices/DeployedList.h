#ifndef VANTREL_DEVICES_DEPLOYEDLIST_H
#define VANTREL_DEVICES_DEPLOYEDLIST_H

#include <string>
#include <vector>

// A list as the device holds it, read back once it is defined and before it
// is bound, so a device that stores an entry otherwise than it was sent (a
// dotted mask read the other way, which shows up as an address cleared
// under it) fails the run while the old list still filters.
//
// What a dotted mask after an address means: the bits that may differ
// (wildcard) or the bits that must match (netmask).
enum class DottedMask { kWildcard, kNetmask };

// How a family's device shows a list: one row per family.
struct ShownListForm {
  const char* command;      // shows one IPv4 list, its name appended
  const char* ipv6Command;  // the same for an IPv6 list; null: not read back
  DottedMask sent;          // what a dotted mask means in the entries the run sends
  DottedMask shown;         // and in the entries the device shows
  // The word that begins the counters the device shows after an entry
  // ("count (0 packets)"); null where only a word in parentheses begins them.
  const char* counters;
  // The words the device shows between an address and its mask (", wildcard
  // bits "); null where it shows them apart by a blank.
  const char* maskPhrase;
};

// The device's show command for the list, or "" where the family reads none.
std::string ShownListCommand(const ShownListForm& form, const std::string& name, bool ipv6);

// The entries sent and those the device shows, each read for what it means:
// sequence numbers, remarks, headers, the device's counters, case, spacing,
// the names of ports, protocols and ICMP messages, and the way an address and
// its mask are written aside; an address (IPv4 or IPv6) is taken under its
// mask. Empty when the device holds every entry sent, in order, and no other;
// else the lines that differ, each entry sent that the device does not show
// as "sent: LINE" and each it shows that was not sent as "device shows:
// LINE", in list order.
std::vector<std::string> DeployedListDifferences(const ShownListForm& form, const std::vector<std::string>& sent,
                                                 const std::vector<std::string>& shown);

#endif
