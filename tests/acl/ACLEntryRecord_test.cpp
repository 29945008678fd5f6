/*
 * Pins down the binary form of a rule, byte by byte, in its 240-byte and 242-byte records. CopyTo
 * writes a record, a constructor of ACLEntry reads it back, and IsValidPackedACLEntry judges raw
 * records. The tests pack a rule, compare chosen byte ranges as hex text or overwrite them, and
 * then read or validate the result. The offsets are written out as numbers, so a change of the
 * layout shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acl/ACLEntry.h"
#include "acl/PackedACLEntry.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/HexText.h"

namespace {

std::string Bytes(int n, const char* byte = "00") {
  std::string out;
  for (int i = 0; i < n; ++i) out += byte;
  return out;
}

// The explicit cpBuffer selects the Hex for buffers from the included helper; passing the record
// itself would call this function again.
std::string Hex(const NewPackedACLEntry& record) { return Hex(cpBuffer(record.bytes, kPackedEntrySize)); }

// The range is half open: 12 to 16 gives the four bytes 12, 13, 14 and 15.
std::string HexRange(const unsigned char* bytes, unsigned int from, unsigned int to) {
  return Hex(cpBuffer(bytes + from, to - from));
}

NewPackedACLEntry Packed(const ACLEntry& rule) {
  NewPackedACLEntry record;
  rule.CopyTo(&record);
  return record;
}

ExpandedPackedACLEntry Expanded(const ACLEntry& rule) {
  ExpandedPackedACLEntry record;
  rule.CopyTo(&record);
  return record;
}

}  // namespace

TEST(ACLEntryRecord, DefaultRuleLayout) {
  ACLEntry rule;
  rule.mCreated = 1000;
  // addresses, prefixes/access/protocol/flags, ports, reserved and ICMP,
  // counters, creation time, expiry and reserved time, notes.
  std::string expected = Bytes(32) + Bytes(8) + "0000ffff0000ffff" + Bytes(8, "ff") + Bytes(16) + "00000000000003e8" +
                         Bytes(16) + Bytes(144);
  EXPECT_EQ(expected, Hex(Packed(rule)));

  ExpandedPackedACLEntry expanded = Expanded(rule);
  // The expanded record is the same 240 bytes plus two more, both 0 for an ordinary rule.
  EXPECT_EQ(expected + "0000", Hex(cpBuffer(expanded.bytes, kExpandedEntrySize)));
}

TEST(ACLEntryRecord, FieldsPackAndReadBack) {
  ACLEntry web(ACLDeny, 6, Addr("10.0.0.0"), 104, 80, 80, Addr("2001:db8::"), 32, 1024, 65535, kICMPSplat,
               kICMPSplat, true, 1700000000, 77, 1600000000, "web");
  web.mLog = true;
  web.mCount = true;
  web.SetPacketCount((uint64_t{1} << 32) + 2);
  web.SetAuxCount(0xAABBCCDD11223344ull);
  NewPackedACLEntry r = Packed(web);
  // An IPv4 address fills the last four of its 16 bytes, while the IPv6 target starts at the first
  // byte of its field, offset 16.
  EXPECT_EQ("0a000000", HexRange(r.bytes, 12, 16));
  EXPECT_EQ("20010db8", HexRange(r.bytes, 16, 20));
  // 0x68 is the source prefix 104, then come target prefix 32, access 2 for Deny and protocol 6.
  // The 0c in byte 38 holds the log and count flags together.
  EXPECT_EQ("68200206" "00000c", HexRange(r.bytes, 32, 39));
  EXPECT_EQ("00500050" "0400ffff", HexRange(r.bytes, 40, 48));
  // Byte 52 is the established flag for TCP. For ICMP the same four bytes hold type and code.
  EXPECT_EQ("ffffffff" "01ffffff", HexRange(r.bytes, 48, 56));
  // The 64-bit counters are stored low word first, each word big-endian: 2^32 + 2 becomes 2, then
  // 1. The three times that follow have their high word first.
  EXPECT_EQ("00000002" "00000001" "11223344" "aabbccdd", HexRange(r.bytes, 56, 72));
  EXPECT_EQ("00000000" "5f5e1000" "00000000" "6553f100" "00000000" "0000004d", HexRange(r.bytes, 72, 96));
  EXPECT_EQ("77656200", HexRange(r.bytes, 96, 100));

  ACLEntry back(&r);
  EXPECT_TRUE(back.EqualRules(web));
  EXPECT_EQ(ACLDeny, back.mAccess);
  EXPECT_EQ(web.PacketCount(), back.PacketCount());
  EXPECT_EQ(web.AuxCount(), back.AuxCount());
  EXPECT_EQ(1600000000u, back.mCreated);
  EXPECT_EQ(77u, back.ReservedTime());
  EXPECT_STREQ("web", back.Notes());
  EXPECT_TRUE(back.mLog && back.mCount && back.mTCPEstablished);
}

TEST(ACLEntryRecord, References) {
  ACLEntry udp = Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0);
  udp.mTargetIsService = true;
  udp.mTargetServiceID = 5;
  udp.mSourceIsNetwork = true;
  udp.mSourceNetworkID = 70000;
  NewPackedACLEntry r = Packed(udp);
  // 70000 is 0x11170. A network reference puts its id in the first four bytes of the address field
  // it replaces.
  EXPECT_EQ("00011170", HexRange(r.bytes, 0, 4));
  // Bit 01 marks the source network and 08 the target service, whose id then takes the place of
  // the target ports at 44.
  EXPECT_EQ("09", HexRange(r.bytes, 37, 38));
  EXPECT_EQ("0000ffff" "00000005", HexRange(r.bytes, 40, 48));

  ACLEntry icmp = udp;
  icmp.mProtocol = 1;
  icmp.mICMPType = 8;
  icmp.mICMPCode = 0;
  r = Packed(icmp);
  // ICMP has no ports, so the service reference is dropped and the full port range is written,
  // while the network reference stays. Type 8 and code 0 follow as two 16-bit numbers.
  EXPECT_EQ("01", HexRange(r.bytes, 37, 38));
  EXPECT_EQ("0000ffff" "0000ffff", HexRange(r.bytes, 40, 48));
  EXPECT_EQ("00080000", HexRange(r.bytes, 52, 56));

  // An Except entry keeps its own ports, never a service reference.
  ACLEntry except = udp;
  except.mAccess = ACLExcept;
  except.mProtocol = 0;
  except.mTargetPort1 = except.mTargetPort2 = 25;
  r = Packed(except);
  EXPECT_EQ("01", HexRange(r.bytes, 37, 38));
  EXPECT_EQ("0000ffff" "00190019", HexRange(r.bytes, 40, 48));

  ACLEntry sublist;
  sublist.mHasSublist = true;
  sublist.mSublistID = 12;
  sublist.SetNotes("shared");
  ExpandedPackedACLEntry e = Expanded(sublist);
  // A sub-list id shares the first four bytes with the source address; byte 36 tells that it is an
  // id.
  EXPECT_EQ("0000000c", HexRange(e.bytes, 0, 4));
  EXPECT_EQ(1, e.bytes[36]);
  ACLEntry back(&e);
  EXPECT_TRUE(back.mHasSublist);
  EXPECT_EQ(12u, back.mSublistID);
  EXPECT_STREQ("shared", back.Notes());
}

// Old writers stored ids in host order; only their 240-byte records are read
// with the byte reversal, so large ids in expanded records survive.
TEST(ACLEntryRecord, LegacyIdReversalOnlyInOldRecords) {
  // In these 240-byte rows the smaller of the two byte orders is the result: 00010000 is 65536 as
  // written and 256 reversed, so 256 is read. The expanded record takes the same bytes as 65536.
  const struct {
    const char* idBytes;
    bool expanded;
    unsigned int id;
  } cases[] = {
      {"05000000", false, 5},     {"00000005", false, 5},         {"00010000", false, 256},
      {"00010000", true, 65536},  {"05000000", true, 0x05000000}, {"00000005", true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.idBytes) + (c.expanded ? " expanded" : " 240"));
    cpBuffer id = FromHexText(c.idBytes);
    // Kind 0 is a sub-list id at offset 0, kind 1 a target network id at 16 and kind 2 a source
    // service id at 40.
    for (unsigned int kind = 0; kind < 3; ++kind) {
      ACLEntry rule = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
      unsigned int at = 0;
      if (kind == 0) {
        rule.mHasSublist = true;
      } else if (kind == 1) {
        rule.mTargetIsNetwork = true;
        at = 16;
      } else {
        rule.mSourceIsService = true;
        at = 40;
      }
      // Packing the rule first sets the matching reference flag, so that overwriting the id bytes
      // is enough. The old record is then made from the first 240 bytes of the expanded one.
      ExpandedPackedACLEntry e = Expanded(rule);
      memcpy(e.bytes + at, id.data(), 4);
      NewPackedACLEntry n;
      memcpy(n.bytes, e.bytes, kPackedEntrySize);
      ACLEntry back = c.expanded ? ACLEntry(&e) : ACLEntry(&n);
      unsigned int got = kind == 0 ? back.mSublistID : (kind == 1 ? back.mTargetNetworkID : back.mSourceServiceID);
      EXPECT_EQ(c.id, got) << "kind " << kind;
    }
  }
}

TEST(ACLEntryRecord, RatelimitKeepsItsAction) {
  ACLEntry limited = Rule(ACLRatelimit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80);
  NewPackedACLEntry r = Packed(limited);
  // Access is stored as 0 for Permit, 1 for Ratelimit and 2 for Deny, so a rate limit must not
  // come back as a permit.
  EXPECT_EQ(1, r.bytes[34]);
  EXPECT_EQ(ACLRatelimit, ACLEntry(&r).mAccess);
  ExpandedPackedACLEntry e = Expanded(limited);
  EXPECT_EQ(ACLRatelimit, ACLEntry(&e).mAccess);
}

TEST(ACLEntryRecord, CommentLines) {
  ACLEntry comment;
  comment.SetNotes("new rules start here");
  comment.SetCommentOnly(true);
  ExpandedPackedACLEntry e = Expanded(comment);
  EXPECT_EQ(1, e.bytes[241]);
  ACLEntry back(&e);
  EXPECT_TRUE(back.CommentOnly());
  EXPECT_STREQ("new rules start here", back.Notes());

  // The comment flag is in byte 241, beyond the end of a 240-byte record. Read from the short
  // form, a comment therefore turns into a blanket Permit that keeps its text as notes.
  NewPackedACLEntry r = Packed(comment);
  ACLEntry plain(&r);
  EXPECT_FALSE(plain.CommentOnly());
  EXPECT_TRUE(plain.IsBlanketRule());
  EXPECT_EQ(ACLPermit, plain.mAccess);
  EXPECT_STREQ("new rules start here", plain.Notes());
}

TEST(ACLEntryRecord, ReadingNormalisesFields) {
  ACLEntry icmp = Rule(ACLPermit, 1, "0.0.0.0", 0, "0.0.0.0", 0);
  icmp.mICMPCode = 3;  // a code under any type means any
  NewPackedACLEntry r = Packed(icmp);
  EXPECT_EQ(kICMPSplat, ACLEntry(&r).mICMPCode);

  // Unmasked address bits and ports of a protocol without ports are dropped.
  ACLEntry udp = Rule(ACLPermit, 17, "10.1.2.3", 8, "0.0.0.0", 0, 53, 53);
  r = Packed(udp);
  // Byte 15 is the last octet of the IPv4 source. Under a /8, stored as 104, the first 13 bytes
  // count, so 0x77 must be cleared on reading.
  r.bytes[15] = 0x77;
  // Changing the protocol byte from 17 to 50 leaves port 53 behind in a rule that can have no
  // ports; reading must widen it to 0-65535.
  r.bytes[35] = 50;
  ACLEntry back(&r);
  EXPECT_EQ(0, back.mSource.bytes[15]);
  EXPECT_EQ(0u, back.mTargetPort1);
  EXPECT_EQ(65535u, back.mTargetPort2);
}

TEST(ACLEntryRecord, Validity) {
  // Each case writes bytes, given as hex, at offset at of a valid UDP record with target ports
  // 80-81. An empty patch checks the record unchanged. A patch may run over several fields: the
  // one at 37 sets the service flag and goes on through both port fields up to byte 47.
  const struct {
    unsigned int at;
    const char* bytes;
    bool strict;
    bool valid;
  } cases[] = {
      {0, "", true, true},
      {37, "10", false, false},          // unknown reference flag
      {38, "10", false, false},          // unknown option flag
      {34, "04", false, false},          // access type
      {32, "81", false, false},          // source prefix 129
      {33, "80", true, true},            // destination prefix 128
      {44, "00510050", false, false},    // destination ports reversed
      {37, "080000" "0000ffff" "00510050", true, true},  // ... but they hold a service id
      {34, "03" "00" "00" "04", false, false},  // a service object on an Except entry
      {52, "00000000", true, false},     // ICMP bytes on UDP, strict
      {52, "00000000", false, true},     // ... tolerated in objects
  };
  ACLEntry udp = Rule(ACLPermit, 17, "10.0.0.0", 8, "0.0.0.0", 0, 80, 81);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + c.bytes);
    NewPackedACLEntry r = Packed(udp);
    cpBuffer patch = FromHexText(c.bytes);
    memcpy(r.bytes + c.at, patch.data(), patch.length());
    EXPECT_EQ(c.valid, ACLEntry::IsValidPackedACLEntry(&r, 1, c.strict));
  }

  NewPackedACLEntry records[2];
  udp.CopyTo(&records[0]);
  udp.CopyTo(&records[1]);
  // Zeros replace the ff bytes that a UDP rule has in its ICMP field. One such record passes when
  // not strict, but fails as part of an array of two.
  memset(records[1].bytes + 52, 0, 4);
  EXPECT_TRUE(ACLEntry::IsValidPackedACLEntry(&records[1], 1, false));
  EXPECT_FALSE(ACLEntry::IsValidPackedACLEntry(records, 2, false));  // many records are always strict
  // A count of 0 is valid, even under strict checking.
  EXPECT_TRUE(ACLEntry::IsValidPackedACLEntry(records, 0, true));
  // As an Except entry the same record passes the strict check, zeros in the ICMP field included.
  records[1].bytes[34] = ACLExcept;
  EXPECT_TRUE(ACLEntry::IsValidPackedACLEntry(records, 2, true));
  // The notes are filled to their last byte, which leaves no terminating zero, so the record must
  // be refused.
  memset(records[1].bytes + 96, 'x', kNotesSize);
  EXPECT_FALSE(ACLEntry::IsValidPackedACLEntry(records, 2, true));

  ExpandedPackedACLEntry tcp = Expanded(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0));
  // For TCP, byte 52 is the established flag: 1 is accepted even when strict, and 2 is refused
  // even when not.
  tcp.bytes[52] = 2;
  EXPECT_FALSE(ACLEntry::IsValidPackedACLEntry(&tcp, 1, false));
  tcp.bytes[52] = 1;
  EXPECT_TRUE(ACLEntry::IsValidPackedACLEntry(&tcp, 1, true));
}
