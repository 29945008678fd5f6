#include "translate/CiscoDialectGenerator.h"

#include <cstring>
#include <string>

#include "acl/NumberWord.h"
#include "translate/CiscoConvCap.h"
#include "translate/CiscoGenerator.h"
#include "translate/GeneratorText.h"

namespace {

CiscoConvCap ArubaCapabilities() {
  CiscoConvCap cap;
  cap.SetSupportsLog(false);
  cap.SetSupportsRemark(false);
  cap.SetSupportsICMPWildcard(false);
  cap.SetSupportsICMPCode(false);
  cap.SetAnyIP4ProtoKeyword("any");
  return cap;
}

// FTOS reads a dotted mask after an address as a wildcard or as a netmask
// depending on the release; "/N" and "host" are read one way by all.
CiscoConvCap Force10Capabilities() {
  CiscoConvCap cap;
  cap.SetSupportsLog(false);
  cap.SetSupportsEstablished(false);
  cap.SetSupportsICMPType(false);
  cap.SetSupportsICMPCode(false);
  cap.SetMaxRemarkLen(80);
  cap.SetMustNumberRemarks(true);
  cap.SetPrefixForm(true);
  cap.SetMustSequence(true);
  return cap;
}

CiscoConvCap Force10ESeriesCapabilities() {
  CiscoConvCap cap = Force10Capabilities();
  cap.SetSupportsLog(true);
  cap.SetSupportsICMPType(true);
  cap.SetSupportsICMPCode(true);
  return cap;
}

// SFTOS says "every" for the any address of a standard list. Its extended
// entries take "range <start> <end>" as well as eq, lt and gt.
CiscoConvCap SFTOSCapabilities(bool standard) {
  CiscoConvCap cap;
  cap.SetSupportsRemark(false);
  cap.SetSupportsICMPType(false);
  cap.SetSupportsICMPCode(false);
  cap.SetMustPrefix(true);
  if (standard) cap.SetAnyAddressKeyword("every");
  return cap;
}

}  // namespace

bool ConvertACLToAruba(cpStringArray& out, const ACLList& list, const char* name, bool standard, std::string* message) {
  return ConvertACLToCiscoIOS(out, ArubaCapabilities(), list, name, false, standard, true, false, message);
}

bool ConvertACLToForce10(cpStringArray& out, const ACLList& list, const char* name, bool remarks,
                         std::string* message) {
  return ConvertACLToCiscoIOS(out, Force10Capabilities(), list, name, false, false, remarks, false, message);
}

bool ConvertACLToForce10ESeries(cpStringArray& out, const ACLList& list, const char* name, bool ipv6, bool remarks,
                                std::string* message) {
  return ConvertACLToCiscoIOS(out, Force10ESeriesCapabilities(), list, name, ipv6, false, remarks, false, message);
}

bool ConvertACLToSFTOS(cpStringArray& out, const ACLList& list, const char* name, std::string* message) {
  std::string number = name ? name : "";
  unsigned long value = 0;
  if (!number.empty() && strspn(number.c_str(), "0123456789") == number.size()) value = ClampedDecimal(number, 200);
  if (value < 1 || value > 199) {
    return GeneratorFailure(message, "SFTOS access lists are numbered 1 to 199; \"" + number + "\" is not.");
  }
  return ConvertACLToCiscoIOS(out, SFTOSCapabilities(value <= 99), list, name, false, false, true, false, message);
}
