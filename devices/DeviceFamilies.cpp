#include "devices/DeviceFamilies.h"

#include "devices/DummyLink.h"
#include "devices/IptablesLink.h"
#include "devices/JuniperLink.h"
#include "devices/NetscreenLink.h"

namespace {

// Types 0-6 and 8-11 (Cisco IOS, Junos, Catalyst 6500, PIX, Netscreen, ASA,
// Aruba, Force10 FTOS, SFTOS, E Series, iptables) get their rows with their
// links.
const DeviceFamily kFamilies[] = {
    {7, "DummyLink", MakeLink<DummyLink>},
    {1, "JuniperLink", MakeLink<JuniperLink>},
    {4, "NetscreenLink", MakeLink<NetscreenLink>},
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
