/*
 * Holds one constant row per device type and answers from it what the type can do, which
 * connection methods reach it and how its link is made. The capability and method questions both
 * go through FindDeviceFamily, so an override stands in for every type at once. A type without a
 * row still gets the default capabilities, but no connection method.
 */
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

// A bit added to kCapAll reaches each row that uses this set: CiscoLink, Cat6500Link and
// ArubaLink.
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

// Connection methods: SSH alone; with TFTP (1), the device's scp client (5)
// or the device's scp server (6).
const unsigned kSsh = MethodBit(0);
// As a number this is 1 + 2 + 32 + 64 = 99.
const unsigned kSshCopies = MethodBit(0) | MethodBit(1) | MethodBit(5) | MethodBit(6);
const unsigned kForce10Methods = MethodBit(0) | MethodBit(1) | MethodBit(6);
const unsigned kASAMethods = MethodBit(0) | MethodBit(1);
// Without bit 0, FamilyTakesMethod(1, 0) is false: plain SSH is not offered for this family.
const unsigned kJuniperMethods = MethodBit(5);

template <typename Link>
constexpr DeviceFamily Row(int type, const char* linkClass, unsigned caps, unsigned methods) {
  return {type, linkClass, MakeLink<Link>, caps, methods};
}

// Every type of the device record has its row.
const DeviceFamily kFamilies[] = {
    Row<CiscoLink>(0, "CiscoLink", kCisco, kSshCopies),
    Row<JuniperLink>(1, "JuniperLink", kJuniper, kJuniperMethods),
    Row<Cat6500Link>(2, "Cat6500Link", kCisco, kSshCopies),
    Row<PixLink>(3, "PixLink", kPix, kSsh),
    Row<NetscreenLink>(4, "NetscreenLink", kNetscreen, kSsh),
    Row<ASALink>(5, "ASALink", kASA, kASAMethods),
    Row<ArubaLink>(6, "ArubaLink", kCisco, kSsh),
    Row<DummyLink>(7, "DummyLink", kDummy, kSshCopies),
    Row<Force10Link>(8, "Force10Link", kForce10, kForce10Methods),
    Row<SFTOSLink>(9, "SFTOSLink", kSFTOS, kSsh),
    Row<Force10ESeriesLink>(10, "Force10ESeriesLink", kForce10E, kForce10Methods),
    Row<IptablesLink>(11, "IptablesLink", kIptables, kSsh),
};

// Only the pointer is kept, so the row it points to must stay alive until the override is set back
// to null.
const DeviceFamily* sOverride = nullptr;

}  // namespace

void OverrideDeviceFamily(const DeviceFamily* family) { sOverride = family; }

const DeviceFamily* FindDeviceFamily(int type) {
  if (sOverride != nullptr) return sOverride;
  for (const DeviceFamily& family : kFamilies)
    if (family.type == type) return &family;
  return nullptr;
}

void FamilyCap(int type, DeviceCap& cap) {
  const DeviceFamily* family = FindDeviceFamily(type);
  cap.SetFlags(family != nullptr ? family->caps : kCapDefault);
}

bool FamilyTakesMethod(int type, int method) {
  const DeviceFamily* family = FindDeviceFamily(type);
  // The range is checked before the shift, since shifting a 32-bit value by a negative count or by
  // 32 and more is undefined. For type 5 the methods are 3: method 1 gives 3 & 2, true, and method
  // 5 gives 3 & 32, false.
  return family != nullptr && method >= 0 && method < 32 && (family->methods & MethodBit(method)) != 0;
}
