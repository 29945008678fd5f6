#include "devices/DeviceFamilies.h"

#include "devices/CiscoLink.h"
#include "devices/DummyLink.h"

namespace {

// Types 1-6 and 8-11 (Junos, Catalyst 6500, PIX, Netscreen, ASA,
// Aruba, Force10 FTOS, SFTOS, E Series, iptables) get their rows with their
// links.
const DeviceFamily kFamilies[] = {
    {0, "CiscoLink", MakeLink<CiscoLink>},
    {7, "DummyLink", MakeLink<DummyLink>},
};

const DeviceFamily* sOverride = nullptr;

}  // namespace

void OverrideDeviceFamily(const DeviceFamily* family) { sOverride = family; }

const DeviceFamily* FindDeviceFamily(int type) {
  if (sOverride != nullptr) return sOverride;
  for (const DeviceFamily& family : kFamilies)
    if (family.type == type) return &family;
  return nullptr;
}
