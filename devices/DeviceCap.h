#ifndef VANTREL_DEVICES_DEVICECAP_H
#define VANTREL_DEVICES_DEVICECAP_H

// The flags as bits, for the family table (devices/DeviceFamilies.cpp).
enum DeviceCapFlag : unsigned {
  kCapInterface = 1u << 0,
  kCapIPv6 = 1u << 1,
  kCapDirection = 1u << 2,
  kCapExtended = 1u << 3,
  kCapFilterName = 1u << 4,
  kCapVirtualDevice = 1u << 5,
  kCapEnablePass = 1u << 6,
  kCapMultipleFilters = 1u << 7,
  kCapObjectGroups = 1u << 8,
  kCapImport = 1u << 9,
  kCapViewCounters = 1u << 10,
  kCapAll = (1u << 11) - 1,
  // What a family without a row of its own can do.
  kCapDefault = kCapFilterName | kCapEnablePass,
};

// What a device family can do. Pages and tools fill one from the family
// table (FamilyCap, DeviceRunner::GetCap) and offer only the fields, options
// and actions it allows.
class DeviceCap {
 public:
  DeviceCap() { Default(); }
  virtual ~DeviceCap() {}

  // Filter name and enable password true, every other flag false.
  void Default();
  // Exactly the flags of the bits true.
  void SetFlags(unsigned flags);

  bool SupportsInterface() const { return mSupportsInterface; }
  bool SupportsIPv6() const { return mSupportsIPv6; }
  bool SupportsDirection() const { return mSupportsDirection; }
  bool SupportsExtended() const { return mSupportsExtended; }
  bool SupportsFilterName() const { return mSupportsFilterName; }
  bool SupportsVirtualDevice() const { return mSupportsVirtualDevice; }
  bool SupportsEnablePass() const { return mSupportsEnablePass; }
  bool SupportsMultipleFilters() const { return mSupportsMultipleFilters; }
  bool SupportsObjectGroups() const { return mSupportsObjectGroups; }
  bool SupportsImport() const { return mSupportsImport; }
  bool SupportsViewCounters() const { return mSupportsViewCounters; }

  void SetSupportsInterface(bool on) { mSupportsInterface = on; }
  void SetSupportsIPv6(bool on) { mSupportsIPv6 = on; }
  void SetSupportsDirection(bool on) { mSupportsDirection = on; }
  void SetSupportsExtended(bool on) { mSupportsExtended = on; }
  void SetSupportsFilterName(bool on) { mSupportsFilterName = on; }
  void SetSupportsVirtualDevice(bool on) { mSupportsVirtualDevice = on; }
  void SetSupportsEnablePass(bool on) { mSupportsEnablePass = on; }
  void SetSupportsMultipleFilters(bool on) { mSupportsMultipleFilters = on; }
  void SetSupportsObjectGroups(bool on) { mSupportsObjectGroups = on; }
  void SetSupportsImport(bool on) { mSupportsImport = on; }
  void SetSupportsViewCounters(bool on) { mSupportsViewCounters = on; }

 private:
  bool mSupportsInterface;
  bool mSupportsIPv6;
  bool mSupportsDirection;
  bool mSupportsExtended;
  bool mSupportsFilterName;
  bool mSupportsVirtualDevice;
  bool mSupportsEnablePass;
  bool mSupportsMultipleFilters;
  bool mSupportsObjectGroups;
  bool mSupportsImport;
  bool mSupportsViewCounters;
};

#endif
