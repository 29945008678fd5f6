// Packing a rule into its stored record and rebuilding it from one.
#include <algorithm>
#include <cstring>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"
#include "acl/PackedACLEntry.h"
#include "base/cpBuffer.h"

namespace {

using namespace PackedField;

// Where one side of a rule lives in a record.
struct RecordSide {
  const RuleSide& rule;
  unsigned int address;
  unsigned int cidr;
  unsigned int ports;
  unsigned char networkFlag;
  unsigned char serviceFlag;
};

const RecordSide kRecordSides[2] = {
    {kRuleSides[0], kSource, kSourceCIDR, kSourcePorts, kRecordSourceNetwork, kRecordSourceService},
    {kRuleSides[1], kTarget, kTargetCIDR, kTargetPorts, kRecordTargetNetwork, kRecordTargetService},
};

bool PortsStored(unsigned char protocol, ACLAccessType access) { return HasPorts(protocol) || access == ACLExcept; }

void Write64(unsigned char* at, uint64_t value) {
  cpBuffer::Write32(at, static_cast<uint32_t>(value));
  cpBuffer::Write32(at + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t Read64(const unsigned char* at) {
  return cpBuffer::Read32(at) | static_cast<uint64_t>(cpBuffer::Read32(at + 4)) << 32;
}

// Old writers stored ids in host order on little-endian machines, so a small
// id arrives with its bytes in the upper half. Only the 240-byte records of
// those versions are read that way: an id from 65536 up in a current record is
// taken as it stands.
uint32_t ReadID(const unsigned char* at, bool legacyIds) {
  uint32_t id = cpBuffer::Read32(at);
  if (legacyIds && (id & 0xFFFF0000u) != 0) id = __builtin_bswap32(id);
  return id;
}

bool IsValidRecord(const unsigned char* r, bool strict) {
  if (r[kReferences] > 15 || r[kOptions] > 15) return false;
  if (r[kAccess] > ACLExcept || r[kSourceCIDR] > CP_MAX_CIDR || r[kTargetCIDR] > CP_MAX_CIDR) return false;
  // An Except entry excludes one port range, never a service object; the
  // writer stores none, and one read would come back as a reversed range.
  if (r[kAccess] == ACLExcept && (r[kReferences] & (kRecordSourceService | kRecordTargetService))) return false;
  for (const RecordSide& side : kRecordSides) {
    if (!(r[kReferences] & side.serviceFlag) &&
        cpBuffer::Read16(r + side.ports) > cpBuffer::Read16(r + side.ports + 2)) {
      return false;
    }
  }
  if (cpBuffer::Read32(r + kICMP) != 0xFFFFFFFFu) {
    unsigned char protocol = r[kProtocol];
    if (protocol == kProtoTCP && r[kICMP] != 1 && r[kICMP] != 0xFF) return false;
    if (!IsICMPProtocol(protocol) && protocol != kProtoTCP && strict && r[kAccess] != ACLExcept) return false;
  }
  return memchr(r + kNotes, 0, kNotesSize) != nullptr;
}

// More than one record is always tested strictly.
bool AreValidRecords(const unsigned char* records, unsigned int count, unsigned int size, bool strict) {
  for (unsigned int i = 0; i < count; ++i) {
    if (!IsValidRecord(records + static_cast<size_t>(i) * size, strict || count > 1)) return false;
  }
  return true;
}

}  // namespace

ACLEntry::ACLEntry(const NewPackedACLEntry* record) { BecomePackedACLEntry(record); }

ACLEntry::ACLEntry(const ExpandedPackedACLEntry* record) { BecomePackedACLEntry(record); }

void ACLEntry::CopyTo(NewPackedACLEntry* record) const { PackRecord(record->bytes); }

void ACLEntry::CopyTo(ExpandedPackedACLEntry* record) const {
  if (mCommentOnly) {
    // A comment line reads back with empty rule fields whatever it held (an
    // action, a protocol or an expiry posted with it): it is written so, and
    // a store read back writes the same bytes, as the list history needs.
    ACLEntry remark(*this);
    remark.ResetRuleFields();
    remark.PackRecord(record->bytes);
  } else {
    PackRecord(record->bytes);
  }
  record->bytes[kPackedEntrySize] = 0;
  record->bytes[kCommentMark] = mCommentOnly ? 1 : 0;
}

void ACLEntry::PackRecord(unsigned char* r) const {
  memset(r, 0, kPackedEntrySize);
  memset(r + kICMP, 0xFF, 4);
  cpBuffer::Write16(r + kSourcePorts + 2, 0xFFFF);
  cpBuffer::Write16(r + kTargetPorts + 2, 0xFFFF);
  memcpy(r + kNotes, Notes(), strnlen(Notes(), kNotesSize - 1));
  if (mHasSublist) {
    r[kSublist] = 1;
    cpBuffer::Write32(r + kSource, mSublistID);
    return;
  }
  bool ported = PortsStored(mProtocol, mAccess);
  for (const RecordSide& side : kRecordSides) {
    const RuleSide& s = side.rule;
    if (this->*s.isNetwork) {
      r[kReferences] |= side.networkFlag;
      cpBuffer::Write32(r + side.address, this->*s.networkID);
    } else {
      r[side.cidr] = static_cast<unsigned char>(std::min<unsigned int>(this->*s.cidr, CP_MAX_CIDR));
      memcpy(r + side.address, (this->*s.address).bytes, sizeof(cpAddr_t));
    }
    if (ported && this->*s.isService && mAccess != ACLExcept) {
      r[kReferences] |= side.serviceFlag;
      cpBuffer::Write32(r + side.ports, this->*s.serviceID);
    } else if (ported) {
      cpBuffer::Write16(r + side.ports, static_cast<uint16_t>(this->*s.port1));
      cpBuffer::Write16(r + side.ports + 2, static_cast<uint16_t>(this->*s.port2));
    }
  }
  r[kOptions] = (mLog ? kRecordLog : 0) | (mCount ? kRecordCount : 0);
  r[kAccess] = static_cast<unsigned char>(mAccess);
  r[kProtocol] = mProtocol;
  memset(r + kReserved, 0xFF, 4);
  if (IsICMPProtocol(mProtocol)) {
    // A code under any type reads back as any code: it is written so, and a
    // store read back writes the same bytes, as the list history needs.
    cpBuffer::Write16(r + kICMP, mICMPType);
    cpBuffer::Write16(r + kICMP + 2, mICMPType == kICMPSplat ? kICMPSplat : mICMPCode);
  } else if (mProtocol == kProtoTCP && mTCPEstablished) {
    r[kICMP] = 1;
  }
  Write64(r + kPackets, PacketCount());
  Write64(r + kAux, AuxCount());
  cpBuffer::Write32(r + kCreated + 4, mCreated);
  cpBuffer::Write32(r + kExpiration + 4, Expiration());
  cpBuffer::Write32(r + kReservedTime + 4, ReservedTime());
}

void ACLEntry::BecomePackedACLEntry(const NewPackedACLEntry* record) { UnpackRecord(record->bytes, true); }

void ACLEntry::BecomePackedACLEntry(const ExpandedPackedACLEntry* record) {
  UnpackRecord(record->bytes, false);
  SetCommentOnly(record->bytes[kCommentMark] != 0);
}

void ACLEntry::UnpackRecord(const unsigned char* r, bool legacyIds) {
  SetDefaults();
  char notes[kNotesSize];
  memcpy(notes, r + kNotes, kNotesSize - 1);
  notes[kNotesSize - 1] = '\0';
  SetNotes(notes);
  if (r[kSublist] != 0) {
    mHasSublist = true;
    mSublistID = ReadID(r + kSource, legacyIds);
    return;
  }
  unsigned char references = r[kReferences];
  mLog = (r[kOptions] & kRecordLog) != 0;
  mCount = (r[kOptions] & kRecordCount) != 0;
  // Ratelimit is kept: reading it as Permit would widen a rate-limited flow
  // to an unlimited one on every reload.
  mAccess = static_cast<ACLAccessType>(r[kAccess]);
  mProtocol = r[kProtocol];
  bool ported = PortsStored(mProtocol, mAccess);
  for (const RecordSide& side : kRecordSides) {
    const RuleSide& s = side.rule;
    this->*s.cidr = std::min<unsigned int>(r[side.cidr], CP_MAX_CIDR);
    memcpy((this->*s.address).bytes, r + side.address, sizeof(cpAddr_t));
    MaskAddress(&(this->*s.address), static_cast<int>(this->*s.cidr));
    if (references & side.networkFlag) {
      this->*s.isNetwork = true;
      this->*s.networkID = ReadID(r + side.address, legacyIds);
    }
    if (ported) {
      this->*s.port1 = cpBuffer::Read16(r + side.ports);
      this->*s.port2 = cpBuffer::Read16(r + side.ports + 2);
    }
    if (references & side.serviceFlag) {
      this->*s.isService = true;
      this->*s.serviceID = ReadID(r + side.ports, legacyIds);
    }
  }
  if (IsICMPProtocol(mProtocol)) {
    mICMPType = cpBuffer::Read16(r + kICMP);
    mICMPCode = mICMPType == kICMPSplat ? kICMPSplat : cpBuffer::Read16(r + kICMP + 2);
  }
  mTCPEstablished = mProtocol == kProtoTCP && r[kICMP] == 1;
  SetExpiration(cpBuffer::Read32(r + kExpiration + 4));
  SetReservedTime(cpBuffer::Read32(r + kReservedTime + 4));
  mCreated = cpBuffer::Read32(r + kCreated + 4);
  SetPacketCount(Read64(r + kPackets));
  SetAuxCount(Read64(r + kAux));
}

bool ACLEntry::IsValidPackedACLEntry(const NewPackedACLEntry* records, unsigned int count, bool strict) {
  return AreValidRecords(records->bytes, count, kPackedEntrySize, strict);
}

bool ACLEntry::IsValidPackedACLEntry(const ExpandedPackedACLEntry* records, unsigned int count, bool strict) {
  return AreValidRecords(records->bytes, count, kExpandedEntrySize, strict);
}

bool ACLEntry::ToBuffer(cpBuffer& buffer) const {
  ACLList list;
  return list.Push(new ACLEntry(this)) && list.WriteToBufferV7(buffer, true);
}

bool ACLEntry::FromBuffer(const cpBuffer& buffer) {
  ACLList list;
  if (list.ReadFromBuffer(buffer) == 0 || !list.GetList()) return false;
  ACLEntry* next = mNext;
  ACLEntry* prev = mPrev;
  *this = *list.GetList();
  mNext = next;
  mPrev = prev;
  return true;
}
