#ifndef VANTREL_DEVICES_DEVICEFAMILIES_H
#define VANTREL_DEVICES_DEVICEFAMILIES_H

class DeviceCap;
class DeviceRunner;
class DeviceLink;

// One device family: the type code of the device record, how its link is
// made, what the family can do (DeviceCapFlag bits) and the connection
// methods of the device record (0 SSH ... 6 SSH+SCP Client, as MethodBit)
// that reach it. DeviceRunner::CreateLink looks the device's type up here,
// and the capability questions are answered from the row alone, without a
// link; a family is added by giving it a row.
struct DeviceFamily {
  int type;
  const char* linkClass;
  DeviceLink* (*makeLink)(DeviceRunner& runner);
  unsigned caps;
  unsigned methods;
};

constexpr unsigned MethodBit(int method) { return 1u << method; }

// The row of a type, or null for a type whose family has no link yet.
const DeviceFamily* FindDeviceFamily(int type);
// A family that every type gets while it is set (null: the table again), so
// tests can drive the front end and the session with a link of their own.
void OverrideDeviceFamily(const DeviceFamily* family);
// What the family of the type can do: its row's flags, the defaults for a
// type without a row.
void FamilyCap(int type, DeviceCap& cap);
// Whether the connection method reaches the family of the type; false for a
// type without a row.
bool FamilyTakesMethod(int type, int method);

template <typename Link>
DeviceLink* MakeLink(DeviceRunner& runner) {
  return new Link(runner);
}

#endif
