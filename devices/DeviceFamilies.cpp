#include "devices/DeviceFamilies.h"

#include "devices/ASALink.h"
#include "devices/CiscoFamilyLinks.h"
#include "devices/CiscoLink.h"
#include "devices/DummyLink.h"
#include "devices/PixLink.h"

namespace {

// Types 1, 4 and 11 (Junos, Netscreen, iptables) get their rows with their
// links.
const DeviceFamily kFamilies[] = {
    {0, "CiscoLink", MakeLink<CiscoLink>},
    {2, "Cat6500Link", MakeLink<Cat6500Link>},
    {3, "PixLink", MakeLink<PixLink>},
    {5, "ASALink", MakeLink<ASALink>},
    {6, "ArubaLink", MakeLink<ArubaLink>},
    {7, "DummyLink", MakeLink<DummyLink>},
    {8, "Force10Link", MakeLink<Force10Link>},
    {9, "SFTOSLink", MakeLink<SFTOSLink>},
    {10, "Force10ESeriesLink", MakeLink<Force10ESeriesLink>},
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
