#ifndef VANTREL_ACL_ACLENTRY_H
#define VANTREL_ACL_ACLENTRY_H

#include <cstdint>
#include <string>

#include "acl/cpAddr.h"

class cpBuffer;
class cpStringArray;
struct NewPackedACLEntry;
struct ExpandedPackedACLEntry;

// A rule's action. An Except entry belongs to the nearest non-Except rule
// above it and removes one network or port range from it.
enum ACLAccessType : uint8_t {
  ACLPermit = 0,
  ACLRatelimit = 1,
  ACLDeny = 2,
  ACLExcept = 3,
};

constexpr unsigned int CP_MIN_PORT = 0;
constexpr unsigned int CP_MAX_PORT = 65535;
constexpr unsigned short kICMPSplat = 0xFFFF;  // any ICMP type or code
constexpr unsigned int kNotesSize = 144;       // 143 characters and the NUL

// How many bytes of text a field of size bytes, NUL included, keeps: a text
// that does not fit is cut where a whole UTF-8 character ends, never inside one.
size_t TextFieldLength(const char* text, size_t size);
// Copies text into a fixed field of size bytes as TextFieldLength cuts it.
void CopyTextField(char* field, const char* text, size_t size);

// A rule's note, at most kNotesSize - 1 bytes as the stored record holds it.
// Most rules carry none, so an empty note is only a null pointer and a set
// one takes its own length: a list of a million rules does not carry a
// million fixed note fields.
class NoteText {
 public:
  NoteText() = default;
  NoteText(const NoteText& other) { Set(other.c_str()); }
  NoteText(NoteText&& other) noexcept : mText(other.mText) { other.mText = nullptr; }
  NoteText& operator=(const NoteText& other);
  NoteText& operator=(NoteText&& other) noexcept;
  ~NoteText() { delete[] mText; }

  const char* c_str() const { return mText ? mText : ""; }
  void Set(const char* text);

 private:
  char* mText = nullptr;
};

constexpr unsigned char kProtoAny = 0;
constexpr unsigned char kProtoICMP = 1;
constexpr unsigned char kProtoTCP = 6;
constexpr unsigned char kProtoUDP = 17;
constexpr unsigned char kProtoICMPv6 = 58;

inline bool IsICMPProtocol(unsigned char protocol) {
  return protocol == kProtoICMP || protocol == kProtoICMPv6;
}
inline bool HasPorts(unsigned char protocol) { return protocol == kProtoTCP || protocol == kProtoUDP; }

// Rule times are unsigned 32-bit seconds since 1970 (0 for none), which reach
// to 2106; they are compared with the wide time_t so that dates after 2038
// are never mistaken for the past.
uint32_t ACLTimeNow();

bool PortRangesIntersect(unsigned int low1, unsigned int high1, unsigned int low2, unsigned int high2);
bool PortRangeIntersection(unsigned int low1, unsigned int high1, unsigned int low2, unsigned int high2,
                           unsigned int& outLow, unsigned int& outHigh);
// Callers pass the other rule's type and code first.
bool ICMPTypeCodeIntersect(unsigned short type1, unsigned short code1, unsigned short type2,
                           unsigned short code2);

// One line of an access list: a filtering rule, a sub-list reference or a
// comment line. Lists own their entries through the mNext/mPrev chain.
class ACLEntry {
 public:
  ACLEntry();
  ACLEntry(ACLAccessType access, unsigned char protocol, cpAddr_t source, unsigned int srcMask,
           unsigned int srcPort1, unsigned int srcPort2, cpAddr_t target, unsigned int dstMask,
           unsigned int dstPort1, unsigned int dstPort2, unsigned short icmpType, unsigned short icmpCode,
           bool established, unsigned int expiration, unsigned int reserved, unsigned int created,
           const char* notes);
  // A copy with the chain links cleared, ready to be linked into any list.
  explicit ACLEntry(const ACLEntry* other);
  ACLEntry(const ACLEntry& other) = default;
  explicit ACLEntry(const NewPackedACLEntry* record);
  explicit ACLEntry(const ExpandedPackedACLEntry* record);
  ACLEntry& operator=(const ACLEntry& other) = default;

  bool CommentOnly() const { return mCommentOnly; }
  const char* Notes() const { return mNotes.c_str(); }
  ACLEntry* Next() const { return mNext; }
  ACLAccessType Access() const { return mAccess; }
  bool HasSublist() const { return mHasSublist; }

  void SetDefaults();
  void SetNotes(const char* notes);
  void SetNotes(const std::string& notes) { SetNotes(notes.c_str()); }
  void SetCommentOnly(bool commentOnly);

  static void MaskAddress(cpAddr_t* address, int len);
  static bool IPandMaskIntersect(cpAddr_t a, int lenA, cpAddr_t b, int lenB);
  static bool AddressMatches(cpAddr_t address, cpAddr_t network, int len);

  bool IsIPv4() const;
  bool UsesDependent() const;
  bool IsBlanketRule() const;

  // Equality of two rules. Lists that detect changes compare the access as
  // well; only the overlap tests of simplification and port-80 reordering,
  // whose overlap rule takes one side's access, pass ignoreAccess.
  bool EqualRules(const ACLEntry& other, bool ignoreAccess = false) const;
  static int SingleEntryCompare(const ACLEntry* a, const ACLEntry* b);
  bool IntersectsOld(const ACLEntry& other);
  bool IsSubsetOld(const ACLEntry& other) const;
  ACLEntry* CreateIntersection(const ACLEntry* other);
  bool CombineWith(const ACLEntry* other);

  // The ten text columns of the CSV list form.
  void Export(cpStringArray& row) const;
  bool Import(const cpStringArray& row, std::string& error);
  bool FromPacket(const unsigned char* packet, unsigned int length);

  // The stored records (see acl/PackedACLEntry.h). The 240-byte record cannot
  // mark comment lines; the expanded one can.
  void CopyTo(NewPackedACLEntry* record) const;
  void CopyTo(ExpandedPackedACLEntry* record) const;
  void BecomePackedACLEntry(const NewPackedACLEntry* record);
  void BecomePackedACLEntry(const ExpandedPackedACLEntry* record);
  // True when count consecutive records may be trusted; strict also refuses
  // ICMP bytes on rules of other protocols.
  static bool IsValidPackedACLEntry(const NewPackedACLEntry* records, unsigned int count, bool strict);
  static bool IsValidPackedACLEntry(const ExpandedPackedACLEntry* records, unsigned int count, bool strict);
  // The rule as a one-entry store, and back.
  bool ToBuffer(cpBuffer& buffer) const;
  bool FromBuffer(const cpBuffer& buffer);

  // Widest members first, so that a list of many rules wastes no padding.
  ACLEntry* mNext;
  ACLEntry* mPrev;
  uint64_t mPacketCount;
  uint64_t mAuxCount;
  NoteText mNotes;
  cpAddr_t mSource;
  cpAddr_t mTarget;
  unsigned int mSourceCIDR;
  unsigned int mSourcePort1;
  unsigned int mSourcePort2;
  unsigned int mTargetCIDR;
  unsigned int mTargetPort1;
  unsigned int mTargetPort2;
  unsigned int mEntryNumber = 0;
  uint32_t mExpiration;
  uint32_t mReservedTime;
  uint32_t mCreated;
  unsigned int mSublistID = 0;
  unsigned int mSourceNetworkID = 0;
  unsigned int mTargetNetworkID = 0;
  unsigned int mSourceServiceID = 0;
  unsigned int mTargetServiceID = 0;
  unsigned short mICMPType;
  unsigned short mICMPCode;
  ACLAccessType mAccess;
  unsigned char mProtocol;
  bool mTCPEstablished;
  bool mHasSublist;
  bool mSourceIsNetwork;
  bool mTargetIsNetwork;
  bool mSourceIsService;
  bool mTargetIsService;
  bool mLog;
  bool mCount;
  bool mCommentOnly;

 private:
  void ResetRuleFields();
  void PackRecord(unsigned char* record) const;
  void UnpackRecord(const unsigned char* record, bool legacyIds);
};

#endif
