#include "devices/DeviceFamilies.h"

#include "devices/ASALink.h"
#include "devices/CiscoFamilyLinks.h"
#include "devices/CiscoLink.h"
#include "devices/DeviceCap.h"
#include "devices/DummyLink.h"
#include "devices/IptablesLink.h"
#include "devices/JuniperLink.h"
#include "devices/NetscreenLink.h"
#include "devices/PixLink.h"

namespace {

const unsigned kCisco = kCapAll;
const unsigned kASA = kCapInterface | kCapIPv6 | kCapDirection | kCapFilterName | kCapVirtualDevice | kCapEnablePass |
                      kCapMultipleFilters | kCapObjectGroups | kCapImport;
const unsigned kPix = kCapInterface | kCapFilterName | kCapEnablePass | kCapMultipleFilters | kCapImport;
const unsigned kJuniper = kCapInterface | kCapIPv6 | kCapDirection | kCapFilterName | kCapImport | kCapViewCounters;
const unsigned kNetscreen = kCapInterface | kCapFilterName | kCapImport;
const unsigned kIptables = kCapIPv6 | kCapDirection | kCapEnablePass | kCapImport;
const unsigned kDummy =
    kCapInterface | kCapIPv6 | kCapDirection | kCapFilterName | kCapVirtualDevice | kCapEnablePass | kCapImport;
const unsigned kForce10 = kCapInterface | kCapDirection | kCapFilterName | kCapEnablePass | kCapMultipleFilters;
const unsigned kForce10E = kCapInterface | kCapIPv6 | kCapDirection | kCapFilterName | kCapEnablePass;
const unsigned kSFTOS = kCapInterface | kCapDirection | kCapFilterName | kCapEnablePass;

template <typename Link>
constexpr DeviceFamily Row(int type, const char* linkClass, unsigned caps) {
  return {type, linkClass, MakeLink<Link>, &typeid(Link), IsLink<Link>, caps};
}

// Every type of the device record has its row.
const DeviceFamily kFamilies[] = {
    Row<CiscoLink>(0, "CiscoLink", kCisco),
    Row<JuniperLink>(1, "JuniperLink", kJuniper),
    Row<Cat6500Link>(2, "Cat6500Link", kCisco),
    Row<PixLink>(3, "PixLink", kPix),
    Row<NetscreenLink>(4, "NetscreenLink", kNetscreen),
    Row<ASALink>(5, "ASALink", kASA),
    Row<ArubaLink>(6, "ArubaLink", kCisco),
    Row<DummyLink>(7, "DummyLink", kDummy),
    Row<Force10Link>(8, "Force10Link", kForce10),
    Row<SFTOSLink>(9, "SFTOSLink", kSFTOS),
    Row<Force10ESeriesLink>(10, "Force10ESeriesLink", kForce10E),
    Row<IptablesLink>(11, "IptablesLink", kIptables),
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

const DeviceFamily* FindLinkFamily(const DeviceLink& link) {
  for (const DeviceFamily& family : kFamilies)
    if (*family.linkType == typeid(link)) return &family;
  for (const DeviceFamily& family : kFamilies)
    if (family.isLink(link)) return &family;
  return nullptr;
}
