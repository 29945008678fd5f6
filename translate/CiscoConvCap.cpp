#include "translate/CiscoConvCap.h"

#include "acl/acltext.h"
#include "base/cpStringArray.h"

void CiscoConvCap::SetDefaults() {
  mSupportsLog = true;
  mSupportsRemark = true;
  mSupportsEstablished = true;
  mSupportsICMPWildcard = true;
  mSupportsICMPType = true;
  mSupportsICMPCode = true;
  mSupportsPortRange = true;
  mMaxRemarkLen = 100;
  mMustNumberRemarks = false;
  mMustPrefix = false;
  mReverseMask = true;
  mMustSequence = false;
  mAnyIP4ProtoKeyword = "IP";
  mAnyIP6ProtoKeyword = "ipv6";
  mAnyAddressKeyword = "any";
  mCatalyst6500 = false;
}

bool CiscoConvCap::OutputAddress(cpStringArray& words, const cpAddr_t& address, int prefix, bool ipv6) const {
  if (prefix == 0) return words.Construct(" %s", mAnyAddressKeyword.c_str()) != nullptr;
  if (prefix < 0 || prefix > static_cast<int>(CP_MAX_CIDR)) return false;
  char text[kAddressTextSize];
  if (ipv6) return words.Construct(" %s", ACLAddressAndMaskToTextV6(text, address, prefix)) != nullptr;
  if (!IsIP4Address(&address, prefix)) return false;
  unsigned int bits = prefix - kIPv4CIDROffset;
  uint32_t mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  if (mReverseMask) mask = ~mask;
  ACLAddressToText(text, address, false);
  return words.Construct(" %s", text) &&
         words.Construct(" %u.%u.%u.%u", mask >> 24, (mask >> 16) & 0xFF, (mask >> 8) & 0xFF, mask & 0xFF);
}
