#ifndef VANTREL_DEVICES_DEVICEFAMILIES_H
#define VANTREL_DEVICES_DEVICEFAMILIES_H

#include <typeinfo>

class DeviceRunner;
class DeviceLink;

// One device family: the type code of the device record, how its link is
// made, and what the family can do (DeviceCapFlag bits, which
// DeviceLink::GetCap reports). DeviceRunner::CreateLink looks the device's type up
// here; a family is added by giving it a row.
struct DeviceFamily {
  int type;
  const char* linkClass;
  DeviceLink* (*makeLink)(DeviceRunner& runner);
  const std::type_info* linkType;
  bool (*isLink)(const DeviceLink& link);  // the link is of this class or derives from it
  unsigned caps;
};

// The row of a type, or null for a type whose family has no link yet.
const DeviceFamily* FindDeviceFamily(int type);
// A family that every type gets while it is set (null: the table again), so
// tests can drive the front end and the session with a link of their own.
void OverrideDeviceFamily(const DeviceFamily* family);
// The table's row of the link's class, else of the first class in the table
// the link derives from; null for a link of no family's class.
const DeviceFamily* FindLinkFamily(const DeviceLink& link);

template <typename Link>
DeviceLink* MakeLink(DeviceRunner& runner) {
  return new Link(runner);
}

template <typename Link>
bool IsLink(const DeviceLink& link) {
  return dynamic_cast<const Link*>(&link) != nullptr;
}

#endif
