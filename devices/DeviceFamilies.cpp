#include "devices/DeviceFamilies.h"

#include "devices/ASALink.h"
#include "devices/CiscoFamilyLinks.h"
#include "devices/CiscoLink.h"
#include "devices/DummyLink.h"
#include "devices/IptablesLink.h"
#include "devices/JuniperLink.h"
#include "devices/NetscreenLink.h"
#include "devices/PixLink.h"

namespace {

// Every type of the device record has its row.
const DeviceFamily kFamilies[] = {
    {0, "CiscoLink", MakeLink<CiscoLink>},
    {1, "JuniperLink", MakeLink<JuniperLink>},
    {2, "Cat6500Link", MakeLink<Cat6500Link>},
    {3, "PixLink", MakeLink<PixLink>},
    {4, "NetscreenLink", MakeLink<NetscreenLink>},
    {5, "ASALink", MakeLink<ASALink>},
    {6, "ArubaLink", MakeLink<ArubaLink>},
    {7, "DummyLink", MakeLink<DummyLink>},
    {8, "Force10Link", MakeLink<Force10Link>},
    {9, "SFTOSLink", MakeLink<SFTOSLink>},
    {10, "Force10ESeriesLink", MakeLink<Force10ESeriesLink>},
    {11, "IptablesLink", MakeLink<IptablesLink>},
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
