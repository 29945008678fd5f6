#ifndef VANTREL_ACL_PACKEDACLENTRY_H
#define VANTREL_ACL_PACKEDACLENTRY_H

#include <cstdint>

// The fixed-size binary records a rule is stored in. Multi-byte integers are
// big-endian; the 64-bit counters are two such words, the low word first.
//
//   0  16  source address (or sub-list / source network id in 0-3)
//  16  16  destination address (or destination network id in 16-19)
//  32   1  source prefix        33  1  destination prefix
//  34   1  access type          35  1  protocol
//  36   1  sub-list flag        37  1  reference flags (kRecord*Ref)
//  38   1  option flags (kRecordLog, kRecordCount)      39  1  zero
//  40   8  source ports low/high, destination ports low/high (16-bit each);
//          a service reference puts its 32-bit id over that side's pair
//  48   4  FF FF FF FF
//  52   4  ICMP type and code, FF FF FF FF otherwise, 01 in 52 for established
//  56  16  packet counter, second counter
//  72  24  creation, expiry and reserved times, each a zero high word first
//  96 144  notes, NUL-terminated
// The expanded record adds byte 240 (zero) and byte 241, the comment-line mark.
constexpr unsigned int kPackedEntrySize = 240;
constexpr unsigned int kExpandedEntrySize = 242;

struct NewPackedACLEntry {
  unsigned char bytes[kPackedEntrySize];
};

struct ExpandedPackedACLEntry {
  unsigned char bytes[kExpandedEntrySize];
};

namespace PackedField {
constexpr unsigned int kSource = 0;
constexpr unsigned int kTarget = 16;
constexpr unsigned int kSourceCIDR = 32;
constexpr unsigned int kTargetCIDR = 33;
constexpr unsigned int kAccess = 34;
constexpr unsigned int kProtocol = 35;
constexpr unsigned int kSublist = 36;
constexpr unsigned int kReferences = 37;
constexpr unsigned int kOptions = 38;
constexpr unsigned int kSourcePorts = 40;
constexpr unsigned int kTargetPorts = 44;
constexpr unsigned int kReserved = 48;
constexpr unsigned int kICMP = 52;
constexpr unsigned int kPackets = 56;
constexpr unsigned int kAux = 64;
constexpr unsigned int kCreated = 72;
constexpr unsigned int kExpiration = 80;
constexpr unsigned int kReservedTime = 88;
constexpr unsigned int kNotes = 96;
constexpr unsigned int kCommentMark = 241;
}  // namespace PackedField

constexpr unsigned char kRecordSourceNetwork = 0x01;
constexpr unsigned char kRecordTargetNetwork = 0x02;
constexpr unsigned char kRecordSourceService = 0x04;
constexpr unsigned char kRecordTargetService = 0x08;
constexpr unsigned char kRecordLog = 0x04;
constexpr unsigned char kRecordCount = 0x08;

#endif
