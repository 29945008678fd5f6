/*
 * Turns a family's capability bits into the separate flags that the getters of DeviceCap answer
 * from. SetFlags assigns every flag, whether its bit is set or not, so a DeviceCap filled again
 * keeps nothing of its earlier type.
 */
#include "devices/DeviceCap.h"

void DeviceCap::Default() { SetFlags(kCapDefault); }

void DeviceCap::SetFlags(unsigned flags) {
  mSupportsInterface = (flags & kCapInterface) != 0;
  mSupportsIPv6 = (flags & kCapIPv6) != 0;
  mSupportsDirection = (flags & kCapDirection) != 0;
  mSupportsExtended = (flags & kCapExtended) != 0;
  mSupportsFilterName = (flags & kCapFilterName) != 0;
  mSupportsVirtualDevice = (flags & kCapVirtualDevice) != 0;
  mSupportsEnablePass = (flags & kCapEnablePass) != 0;
  mSupportsMultipleFilters = (flags & kCapMultipleFilters) != 0;
  mSupportsObjectGroups = (flags & kCapObjectGroups) != 0;
  mSupportsImport = (flags & kCapImport) != 0;
  mSupportsViewCounters = (flags & kCapViewCounters) != 0;
}
