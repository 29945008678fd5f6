#ifndef VANTREL_ACL_PORTSET_H
#define VANTREL_ACL_PORTSET_H

#include <string>
#include <utility>
#include <vector>

class ACLList;

// A set of ports as the union of inclusive ranges (low, high). Not kept in a
// normal form: ranges may overlap or touch, and only AddServiceToList sorts.
typedef std::pair<int, int> PortRange;
typedef std::vector<PortRange> PortList;

// Smaller low first, then smaller high.
bool PortRangeCompare(PortRange a, PortRange b);
// Widens the first range that already holds, overlaps or touches low..high,
// else appends it.
void AddPortsToList(PortList& list, int low, int high);
// Clips or drops the ranges that meet low..high; the first range reaching past
// both sides is split and ends the removal.
void DelPortsFromList(PortList& list, int low, int high);
// Applies a service object's members in order (Except members remove), then
// sorts; a missing object leaves the list untouched.
void AddServiceToList(PortList& list, const ACLList* object);

bool PortRangeAndServiceIntersect(const PortList& list, int low, int high);
bool ServicesIntersect(const PortList& a, const PortList& b);
// Every range of sub lies inside one single range of super. The covering list
// comes first.
bool ServiceIsSubset(const PortList& super, const PortList& sub);
// No range starts one port after, or inside, the range before it.
bool CheckPortList(const PortList& list);
std::string PrintPortList(const PortList& list, const char* separator);

#endif
