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
  bool empty() const { return mText == nullptr; }
  void Set(const char* text);

 private:
  char* mText = nullptr;
};

// The fields few rules set: the note, the packet counters, the reserved time
// and the expiry. They live in one block allocated only while one of them is
// set, so that a large list of plain rules carries one null pointer for them.
class RareRuleFields {
 public:
  RareRuleFields() = default;
  RareRuleFields(const RareRuleFields& other) : mBlock(other.mBlock ? new Block(*other.mBlock) : nullptr) {}
  RareRuleFields(RareRuleFields&& other) noexcept : mBlock(other.mBlock) { other.mBlock = nullptr; }
  RareRuleFields& operator=(const RareRuleFields& other);
  RareRuleFields& operator=(RareRuleFields&& other) noexcept;
  ~RareRuleFields() { delete mBlock; }

  const char* Notes() const { return mBlock ? mBlock->notes.c_str() : ""; }
  uint64_t PacketCount() const { return mBlock ? mBlock->packetCount : 0; }
  uint64_t AuxCount() const { return mBlock ? mBlock->auxCount : 0; }
  uint32_t ReservedTime() const { return mBlock ? mBlock->reservedTime : 0; }
  uint32_t Expiration() const { return mBlock ? mBlock->expiration : 0; }

  void SetNotes(const char* notes);
  void SetPacketCount(uint64_t count);
  void SetAuxCount(uint64_t count);
  void SetReservedTime(uint32_t when);
  void SetExpiration(uint32_t when);

 private:
  struct Block {
    uint64_t packetCount = 0;
    uint64_t auxCount = 0;
    uint32_t reservedTime = 0;
    uint32_t expiration = 0;
    NoteText notes;
  };
  Block& Writable();
  void FreeIfEmpty();
  template <typename T>
  void Store(T Block::*field, T value);

  Block* mBlock = nullptr;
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
inline bool IsAllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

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
  // Rules are made and freed by the ten thousand when a store is read or a
  // list dropped: they come from blocks of many and are kept for reuse.
  static void* operator new(size_t size);
  static void operator delete(void* entry, size_t size);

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
  const char* Notes() const { return mRare.Notes(); }
  ACLEntry* Next() const { return mNext; }
  ACLAccessType Access() const { return mAccess; }
  bool HasSublist() const { return mHasSublist; }

  void SetDefaults();
  void SetNotes(const char* notes);
  void SetNotes(const std::string& notes) { SetNotes(notes.c_str()); }
  void SetCommentOnly(bool commentOnly);

  uint64_t PacketCount() const { return mRare.PacketCount(); }
  uint64_t AuxCount() const { return mRare.AuxCount(); }
  uint32_t ReservedTime() const { return mRare.ReservedTime(); }
  // Seconds since 1970 when the rule lapses; 0 for a rule that never does.
  uint32_t Expiration() const { return mRare.Expiration(); }
  void SetPacketCount(uint64_t count) { mRare.SetPacketCount(count); }
  void SetAuxCount(uint64_t count) { mRare.SetAuxCount(count); }
  void SetReservedTime(uint32_t when) { mRare.SetReservedTime(when); }
  void SetExpiration(uint32_t when) { mRare.SetExpiration(when); }

  static void MaskAddress(cpAddr_t* address, int len);
  static bool IPandMaskIntersect(cpAddr_t a, int lenA, cpAddr_t b, int lenB);
  static bool AddressMatches(cpAddr_t address, cpAddr_t network, int len);

  bool IsIPv4() const;
  bool UsesDependent() const;
  bool IsBlanketRule() const;
  // An Except entry that restricts the rule above it; a remark never does,
  // whatever access it was stored with.
  bool IsExceptEntry() const { return !mCommentOnly && mAccess == ACLExcept; }
  // A rule of its own: neither a remark nor an Except entry.
  bool IsRuleEntry() const { return !mCommentOnly && mAccess != ACLExcept; }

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

  // Widest members first, and the small ones packed: a list of many rules
  // wastes no padding. Every writer keeps prefixes within 0-128 and ports
  // within 0-65535, so they take 8 and 16 bits.
  ACLEntry* mNext;
  ACLEntry* mPrev;
  RareRuleFields mRare;
  cpAddr_t mSource;
  cpAddr_t mTarget;
  unsigned int mEntryNumber = 0;
  uint32_t mCreated;
  unsigned int mSublistID = 0;
  unsigned int mSourceNetworkID = 0;
  unsigned int mTargetNetworkID = 0;
  unsigned int mSourceServiceID = 0;
  unsigned int mTargetServiceID = 0;
  uint16_t mSourcePort1;
  uint16_t mSourcePort2;
  uint16_t mTargetPort1;
  uint16_t mTargetPort2;
  unsigned short mICMPType;
  unsigned short mICMPCode;
  uint8_t mSourceCIDR;
  uint8_t mTargetCIDR;
  unsigned char mProtocol;
  bool mSourceIsNetwork;
  bool mTargetIsNetwork;
  bool mSourceIsService;
  bool mTargetIsService;
  // Three bits: simplification marks its temporary default rule with an
  // access value above ACLExcept that no stored list holds.
  ACLAccessType mAccess : 3;
  bool mTCPEstablished : 1;
  bool mHasSublist : 1;
  bool mLog : 1;
  bool mCount : 1;
  bool mCommentOnly : 1;

 private:
  void ResetRuleFields();
  void PackRecord(unsigned char* record) const;
  void UnpackRecord(const unsigned char* record, bool legacyIds);
};

// While one is held, the rules this thread makes come in blocks of a huge
// page once its blocks are at their largest: for threads that read many
// lists side by side, whose smaller blocks' mappings and faults otherwise
// hold each other up in the kernel. A thread holds up to a huge page more.
class HugeRuleBlocks {
 public:
  HugeRuleBlocks();
  ~HugeRuleBlocks();
  HugeRuleBlocks(const HugeRuleBlocks&) = delete;
  HugeRuleBlocks& operator=(const HugeRuleBlocks&) = delete;

 private:
  bool mBefore;
};

#endif
