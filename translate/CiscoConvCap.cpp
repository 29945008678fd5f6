/*
 * Turns one address and prefix into the words of an access-list line, shaped by the dialect's
 * settings. Both OutputAddress forms go through AppendAddressWords, which reports where the mask
 * begins; the string form ignores that, while the array form cuts the text there.
 */
#include "translate/CiscoConvCap.h"

#include <charconv>

#include "acl/acltext.h"
#include "base/cpStringArray.h"

// Gives each field its value, since none has an initializer of its own and the constructor relies
// on this call; a new setting needs its default here too.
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
  mPrefixForm = false;
  mMustSequence = false;
  mAnyIP4ProtoKeyword = "IP";
  mAnyIP6ProtoKeyword = "ipv6";
  mAnyAddressKeyword = "any";
  mCatalyst6500 = false;
}

namespace {

void AppendDottedQuad(std::string& out, uint32_t value) {
  char text[16];
  char* end = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    end = std::to_chars(end, text + sizeof text, (value >> shift) & 0xFF).ptr;
    if (shift) *end++ = '.';
  }
  out.append(text, static_cast<size_t>(end - text));
}

}  // namespace

bool CiscoConvCap::AppendAddressWords(std::string& words, const cpAddr_t& address, int prefix, bool ipv6,
                                      size_t& maskAt) const {
  maskAt = std::string::npos;
  if (prefix == 0) {
    words += ' ';
    words += mAnyAddressKeyword;
    return true;
  }
  // Prefixes count in the 16-byte form, so an IPv4 /24 arrives as 120 and the offset is taken off
  // further down.
  if (prefix < 0 || prefix > static_cast<int>(CP_MAX_CIDR)) return false;
  if (ipv6) {
    char text[kAddressTextSize];
    words += ' ';
    words += ACLAddressAndMaskToTextV6(text, address, prefix);
    return true;
  }
  if (!IsIP4Address(&address, prefix)) return false;
  unsigned int bits = prefix - kIPv4CIDROffset;
  const unsigned char* v4 = address.bytes + 12;
  const uint32_t dotted = static_cast<uint32_t>(v4[0]) << 24 | v4[1] << 16 | v4[2] << 8 | v4[3];
  if (mPrefixForm) {
    words += bits == 32 ? " host " : " ";
    AppendDottedQuad(words, dotted);
    if (bits != 32) words += '/' + std::to_string(bits);
    return true;
  }
  uint32_t mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  if (mReverseMask) mask = ~mask;
  words += ' ';
  AppendDottedQuad(words, dotted);
  maskAt = words.size();
  words += ' ';
  AppendDottedQuad(words, mask);
  return true;
}

bool CiscoConvCap::OutputAddress(std::string& words, const cpAddr_t& address, int prefix, bool ipv6) const {
  size_t maskAt;
  return AppendAddressWords(words, address, prefix, ipv6, maskAt);
}

bool CiscoConvCap::OutputAddress(cpStringArray& words, const cpAddr_t& address, int prefix, bool ipv6) const {
  std::string text;
  size_t maskAt;
  if (!AppendAddressWords(text, address, prefix, ipv6, maskAt)) return false;
  if (maskAt == std::string::npos) return words.PushCopy(text) != nullptr;
  return words.PushCopy(text.substr(0, maskAt)) && words.PushCopy(text.substr(maskAt));
}
