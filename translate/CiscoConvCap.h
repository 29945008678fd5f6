#ifndef VANTREL_TRANSLATE_CISCOCONVCAP_H
#define VANTREL_TRANSLATE_CISCOCONVCAP_H

#include <cstdint>
#include <string>

#include "acl/cpAddr.h"

class cpStringArray;

// What a Cisco-like access-list dialect can say. The dialect entry points
// start from the defaults (Cisco IOS) and change single settings; the
// IOS-family generator consults them at every decision, the PIX/ASA generator
// only for the address words.
class CiscoConvCap {
 public:
  CiscoConvCap() { SetDefaults(); }
  CiscoConvCap(const CiscoConvCap& other) = default;
  CiscoConvCap& operator=(const CiscoConvCap& other) = default;
  virtual ~CiscoConvCap() {}

  void SetDefaults();

  bool SupportsLog() const { return mSupportsLog; }
  bool SupportsRemark() const { return mSupportsRemark; }
  bool SupportsEstablished() const { return mSupportsEstablished; }
  bool SupportsICMPWildcard() const { return mSupportsICMPWildcard; }
  bool SupportsICMPType() const { return mSupportsICMPType; }
  bool SupportsICMPCode() const { return mSupportsICMPCode; }
  uint32_t MaxRemarkLen() const { return mMaxRemarkLen; }
  bool MustNumberRemarks() const { return mMustNumberRemarks; }
  bool MustPrefix() const { return mMustPrefix; }
  bool ReverseMask() const { return mReverseMask; }
  bool PrefixForm() const { return mPrefixForm; }
  bool MustSequence() const { return mMustSequence; }
  bool SupportsPortRange() const { return mSupportsPortRange; }
  bool Catalyst6500() const { return mCatalyst6500; }
  std::string AnyIP4ProtoKeyword() const { return mAnyIP4ProtoKeyword; }
  std::string AnyIP6ProtoKeyword() const { return mAnyIP6ProtoKeyword; }
  std::string AnyAddressKeyword() const { return mAnyAddressKeyword; }

  void SetSupportsLog(bool value) { mSupportsLog = value; }
  void SetSupportsRemark(bool value) { mSupportsRemark = value; }
  void SetSupportsEstablished(bool value) { mSupportsEstablished = value; }
  void SetSupportsICMPWildcard(bool value) { mSupportsICMPWildcard = value; }
  void SetSupportsICMPType(bool value) { mSupportsICMPType = value; }
  void SetSupportsICMPCode(bool value) { mSupportsICMPCode = value; }
  void SetMaxRemarkLen(uint32_t value) { mMaxRemarkLen = value; }
  void SetMustNumberRemarks(bool value) { mMustNumberRemarks = value; }
  void SetMustPrefix(bool value) { mMustPrefix = value; }
  void SetReverseMask(bool value) { mReverseMask = value; }
  void SetPrefixForm(bool value) { mPrefixForm = value; }
  void SetMustSequence(bool value) { mMustSequence = value; }
  void SetSupportsPortRange(bool value) { mSupportsPortRange = value; }
  void SetCatalyst6500(bool value) { mCatalyst6500 = value; }
  void SetAnyIP4ProtoKeyword(const std::string& value) { mAnyIP4ProtoKeyword = value; }
  void SetAnyIP6ProtoKeyword(const std::string& value) { mAnyIP6ProtoKeyword = value; }
  void SetAnyAddressKeyword(const std::string& value) { mAnyAddressKeyword = value; }

  // Appends the words of one address, each after a blank: the any keyword
  // for prefix 0, "address/prefix" in IPv6 lists, else the dotted address and
  // its (wildcard) mask. Under PrefixForm an IPv4 address is "host A.B.C.D"
  // or "A.B.C.D/N", for devices that read a dotted mask either way. False,
  // with nothing appended, for an address that an IPv4 list cannot hold.
  bool OutputAddress(std::string& words, const cpAddr_t& address, int prefix, bool ipv6) const;
  bool OutputAddress(cpStringArray& words, const cpAddr_t& address, int prefix, bool ipv6) const;

 private:
  // maskAt: where the mask word starts, npos when there is none.
  bool AppendAddressWords(std::string& words, const cpAddr_t& address, int prefix, bool ipv6, size_t& maskAt) const;
  bool mSupportsLog;
  bool mSupportsRemark;
  bool mSupportsEstablished;
  bool mSupportsICMPWildcard;
  bool mSupportsICMPType;
  bool mSupportsICMPCode;
  uint32_t mMaxRemarkLen;
  bool mMustNumberRemarks;
  bool mMustPrefix;
  bool mReverseMask;
  bool mPrefixForm;
  bool mMustSequence;
  bool mSupportsPortRange;
  bool mCatalyst6500;
  std::string mAnyIP4ProtoKeyword;
  std::string mAnyIP6ProtoKeyword;
  std::string mAnyAddressKeyword;
};

#endif
