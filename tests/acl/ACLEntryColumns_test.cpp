/*
 * Tests the two ways of filling a rule from outside: Import, which reads a row of text columns and
 * is the counterpart of Export, and FromPacket, which reads the bytes of a captured IP packet. Row
 * and Cells convert between literal cells and cpStringArray for the column tests. The packet tests
 * assemble headers byte by byte with IPv4Packet and TCPHeader, then change single bytes or cut the
 * data short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "base/cpStringArray.h"
#include "tests/acl/ACLTestUtil.h"

namespace {

cpStringArray Row(std::initializer_list<const char*> cells) {
  cpStringArray row;
  for (const char* cell : cells) row.PushCopy(cell);
  return row;
}

std::vector<std::string> Cells(const cpStringArray& row) {
  std::vector<std::string> cells;
  for (uint32_t i = 0; i < row.size(); ++i) cells.emplace_back(row[i]);
  return cells;
}

}  // namespace

TEST(ACLEntryColumns, ExportsTenColumns) {
  ACLEntry web = Rule(ACLPermit, 6, "10.1.0.0", 16, "0.0.0.0", 0, 8000, 8080);
  web.mLog = web.mCount = true;
  web.SetExpiration(1738346400);
  web.SetNotes("web");
  cpStringArray row;
  web.Export(row);
  // The order is access, protocol, source, source port, target, target port, ICMP type, options,
  // expiration and notes. An unrestricted port range gives an empty cell, and the options cell
  // keeps a space after its last word.
  std::vector<std::string> expected = {"Permit", "tcp", "10.1.0.0/16", "", "Any", "8000-8080", "", "log count ",
                                       "1738346400", "web"};
  EXPECT_EQ(expected, Cells(row));

  ACLEntry ping = Rule(ACLDeny, 1, "0.0.0.0", 0, "0.0.0.0", 0);
  ping.mICMPType = 8;
  cpStringArray pingRow;
  ping.Export(pingRow);
  EXPECT_EQ("echo", Cells(pingRow)[6]);
}

TEST(ACLEntryColumns, RoundTripsRulesAndComments) {
  // The four rows cover a port range, a mix of IPv6 source and IPv4 target, ICMPv6, and a bare
  // comment whose text holds a comma and quotes.
  ACLEntry rules[4] = {Rule(ACLPermit, 6, "10.1.0.0", 16, "0.0.0.0", 0, 8000, 8080),
                       Rule(ACLDeny, 17, "2001:db8::", 0, "192.168.1.0", 24, 53, 53),
                       Rule(ACLPermit, 58, "0.0.0.0", 0, "0.0.0.0", 0), ACLEntry()};
  rules[0].mTCPEstablished = true;
  rules[0].SetExpiration(3000000000u);  // 2065: past the signed 32-bit range
  rules[1].mSource = Addr("2001:db8::");
  // Prefixes are kept on the 128-bit scale, so this is an IPv6 /32; an IPv4 /32 would be 128.
  rules[1].mSourceCIDR = 32;
  rules[1].mSourcePort1 = 1024;
  rules[2].mICMPType = 128;
  rules[3].SetNotes("a comment, \"quoted\"");
  rules[3].SetCommentOnly(true);
  for (const ACLEntry& rule : rules) {
    cpStringArray row;
    rule.Export(row);
    ACLEntry back;
    std::string error;
    ASSERT_TRUE(back.Import(row, error)) << error;
    EXPECT_TRUE(rule.EqualRules(back)) << row[0] << " " << row[1];
    // Expiration and notes are compared on their own, so the test does not depend on EqualRules
    // looking at them.
    EXPECT_EQ(rule.Expiration(), back.Expiration());
    EXPECT_STREQ(rule.Notes(), back.Notes());
  }
}

TEST(ACLEntryColumns, ReadsExpirySecondsAsTheSameTime) {
  ACLEntry e;
  std::string error;
  ASSERT_TRUE(e.Import(Row({"Permit", "tcp", "Any", "", "Any", "", "", "", "1738346400", ""}), error)) << error;
  EXPECT_EQ(1738346400u, e.Expiration());
  // The same entry is imported again on purpose: a blank cell must reset the expiration left by
  // the first import to 0.
  ASSERT_TRUE(e.Import(Row({"Permit", "tcp", "Any", "", "Any", "", "", "", " ", ""}), error));
  EXPECT_EQ(0u, e.Expiration());
  // 99999999999 is above 4294967295, the largest value of the 32-bit field, and must be refused
  // rather than wrapped.
  EXPECT_FALSE(e.Import(Row({"Permit", "tcp", "Any", "", "Any", "", "", "", "99999999999", ""}), error));
  EXPECT_EQ("Bad date/time for expiration", error);
}

// The expected seconds are in UTC: 31 January 2025 begins at 1738281600, and 18 hours add 64800,
// giving 1738346400. The year 2040 lies past the signed 32-bit limit but within the unsigned one,
// which ends in 2106.
TEST(ACLEntryColumns, ReadsExpiryDatesIncludingAfter2038) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t expiration;
  } cases[] = {
      {"01/31/2025 18:00", true, 1738346400u},
      {"01/01/2040 00:00", true, 2208988800u},
      {"01/01/2110 00:00", false, 0},  // beyond what the stored field can hold
      {"someday", false, 0},
  };
  for (const Case& c : cases) {
    ACLEntry e;
    std::string error;
    EXPECT_EQ(c.ok, e.Import(Row({"Permit", "tcp", "Any", "", "Any", "", "", "", c.text, ""}), error)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.expiration, e.Expiration()) << c.text;
    } else {
      EXPECT_EQ("Bad date/time for expiration", error) << c.text;
    }
  }
}

TEST(ACLEntryColumns, ImportMessages) {
  // Cells are a vector because the row length matters: the first case has seven cells and is too
  // short, while the others have eight, which is enough without expiration and notes. The rest
  // break one rule apiece, such as an address range that mixes IPv4 and IPv6, or "lt 0", which
  // leaves no port to match.
  struct Case {
    std::vector<const char*> cells;
    const char* message;
  } cases[] = {
      {{"Permit", "tcp", "Any", "", "Any", "", ""}, "Missing fields"},
      {{"Allow", "tcp", "Any", "", "Any", "", "", ""}, "Invalid access type"},
      {{"Permit", "tcp (6)", "Any", "", "Any", "", "", ""}, "Bad protocol specification at line"},
      {{"Permit", "256", "Any", "", "Any", "", "", ""}, "Bad protocol specification at line"},
      {{"Permit", "tcp", "2001:db8::/129", "", "Any", "", "", ""}, "Bad source address specification at line"},
      {{"Permit", "tcp", "Any", "eq", "Any", "", "", ""}, "Bad source port specification"},
      {{"Permit", "tcp", "Any", "", "10.0.0.1 - ::1", "", "", ""}, "Bad target address specification"},
      {{"Permit", "tcp", "Any", "", "Any", "80-", "", ""}, "Bad target port specification"},
      {{"Permit", "tcp", "Any", "", "Any", "lt 0", "", ""}, "Bad target port specification"},
      {{"Permit", "tcp", "Any", "", "Any", "", "echo", ""}, "ICMP options without ICMP format"},
      {{"Permit", "icmp", "Any", "", "Any", "", "x/y", ""}, "Bad ICMP type/code"},
      {{"Permit", "udp", "Any", "", "Any", "", "", "established"}, "established only valid for TCP protocol"},
  };
  for (const Case& c : cases) {
    cpStringArray row;
    for (const char* cell : c.cells) row.PushCopy(cell);
    ACLEntry e;
    std::string error;
    EXPECT_FALSE(e.Import(row, error)) << c.message;
    EXPECT_EQ(c.message, error);
  }
}

TEST(ACLEntryColumns, ImportReadsFieldForms) {
  ACLEntry e;
  std::string error;
  // The number comes first and the name in brackets after it; the reverse, "tcp (6)", is an error
  // in the test above.
  ASSERT_TRUE(e.Import(Row({"deny", "6 (tcp)", "10.1", "gt 1023", "host 10.9.9.9", "22(ssh)", "", "log established",
                            "", "\"quoted notes\""}),
                       error))
      << error;
  EXPECT_EQ(ACLDeny, e.mAccess);
  EXPECT_EQ(6, e.mProtocol);
  // Two octets, "10.1", mean a /16, stored as 96 + 16 = 112. A host is 96 + 32 = 128.
  EXPECT_EQ(112u, e.mSourceCIDR);
  // "gt 1023" excludes 1023 itself, so the range starts at 1024.
  EXPECT_EQ(1024u, e.mSourcePort1);
  EXPECT_EQ(128u, e.mTargetCIDR);
  EXPECT_EQ(22u, e.mTargetPort2);
  EXPECT_TRUE(e.mTCPEstablished);
  EXPECT_TRUE(e.mLog);
  EXPECT_FALSE(e.mCount);
  EXPECT_STREQ("quoted notes", e.Notes());

  ACLEntry eight;
  ASSERT_TRUE(eight.Import(Row({"Permit", "= tcp", "Any", "", "Any", "", "", ""}), error));
  EXPECT_STREQ("", eight.Notes());
  EXPECT_EQ(6, eight.mProtocol);

  ACLEntry comment;
  // With the other cells blank, text in the notes column alone makes the row a comment. Single
  // quotes are stripped as double quotes are.
  ASSERT_TRUE(comment.Import(Row({"", " ", "", "", "", "", "", "", "", "'just text'"}), error));
  EXPECT_TRUE(comment.CommentOnly());
  EXPECT_STREQ("just text", comment.Notes());
}

namespace {

std::vector<unsigned char> IPv4Packet(unsigned char protocol, const std::vector<unsigned char>& payload) {
  std::vector<unsigned char> p = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, protocol, 0, 0, 192, 0, 2, 1, 198, 51, 100, 7};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

std::vector<unsigned char> TCPHeader(unsigned char flags) {
  std::vector<unsigned char> tcp(20, 0);
  // Ports are in network order: 40000 is 0x9C40, so the bytes are 0x9C and 0x40. Port 22 needs
  // just its low byte, as the vector starts zeroed.
  tcp[0] = 40000 >> 8;
  tcp[1] = 40000 & 0xFF;
  tcp[3] = 22;
  // The high four bits give the header length, five words or 20 bytes.
  tcp[12] = 0x50;
  tcp[13] = flags;
  return tcp;
}

}  // namespace

TEST(ACLEntryPacket, IPv4TCP) {
  ACLEntry e;
  // This has a valid first byte but ends right after the IP header.
  std::vector<unsigned char> shortPacket(20, 0x45);
  EXPECT_FALSE(e.FromPacket(shortPacket.data(), 20));

  std::vector<unsigned char> syn = IPv4Packet(6, TCPHeader(0x02));
  ASSERT_TRUE(e.FromPacket(syn.data(), syn.size()));
  EXPECT_EQ(ACLPermit, e.mAccess);
  EXPECT_EQ(6, e.mProtocol);
  EXPECT_TRUE(EqualAddr(Addr("192.0.2.1"), e.mSource));
  EXPECT_EQ(128u, e.mSourceCIDR);
  EXPECT_TRUE(EqualAddr(Addr("198.51.100.7"), e.mTarget));
  EXPECT_EQ(40000u, e.mSourcePort1);
  EXPECT_EQ(40000u, e.mSourcePort2);
  EXPECT_EQ(22u, e.mTargetPort1);
  EXPECT_EQ(22u, e.mTargetPort2);
  EXPECT_FALSE(e.mTCPEstablished);

  // 0x12 is SYN with ACK, and 0x02 above is SYN alone. The ACK bit is what makes the rule an
  // established one.
  std::vector<unsigned char> synAck = IPv4Packet(6, TCPHeader(0x12));
  ASSERT_TRUE(e.FromPacket(synAck.data(), synAck.size()));
  EXPECT_TRUE(e.mTCPEstablished);

  // Ten bytes are half a TCP header, so the packet is refused although the ports would be present.
  std::vector<unsigned char> truncated = IPv4Packet(6, std::vector<unsigned char>(10, 0));
  EXPECT_FALSE(e.FromPacket(truncated.data(), truncated.size()));
}

TEST(ACLEntryPacket, LaterIPv4FragmentHasNoPorts) {
  // A later fragment carries data where the first has its ports. Read as ports, these bytes would
  // give 0x1111, or 4369; the rule must keep the full range 0 to 65535 instead.
  std::vector<unsigned char> p = IPv4Packet(17, std::vector<unsigned char>(8, 0x11));
  p[6] = 0x20;  // more fragments
  p[7] = 0x10;  // offset 16 * 8
  ACLEntry e;
  ASSERT_TRUE(e.FromPacket(p.data(), p.size()));
  EXPECT_EQ(17, e.mProtocol);
  EXPECT_EQ(0u, e.mSourcePort1);
  EXPECT_EQ(65535u, e.mTargetPort2);
}

TEST(ACLEntryPacket, IPv6HopByHopThenICMPv6) {
  std::vector<unsigned char> p(40, 0);
  p[0] = 0x60;
  p[6] = 0;  // hop-by-hop options follow
  cpAddr_t source = Addr("2001:db8::1"), target = Addr("2001:db8::2");
  std::copy(source.bytes, source.bytes + 16, p.begin() + 8);
  std::copy(target.bytes, target.bytes + 16, p.begin() + 24);
  // The first byte names the next header, 58 for ICMPv6. The length byte 0 means 8 bytes in all,
  // so the ICMP message starts at 40 + 8 = 48.
  std::vector<unsigned char> hop = {58, 0, 0, 0, 0, 0, 0, 0};
  std::vector<unsigned char> icmp = {128, 0, 0, 0, 0, 0, 0, 0};
  p.insert(p.end(), hop.begin(), hop.end());
  p.insert(p.end(), icmp.begin(), icmp.end());
  ACLEntry e;
  ASSERT_TRUE(e.FromPacket(p.data(), p.size()));
  EXPECT_EQ(58, e.mProtocol);
  EXPECT_EQ(128, e.mICMPType);
  EXPECT_EQ(0, e.mICMPCode);
  EXPECT_TRUE(EqualAddr(source, e.mSource));
  EXPECT_EQ(128u, e.mTargetCIDR);

  // 44 bytes leave 4 of the 8 bytes of the extension header.
  p.resize(44);  // the extension header is cut short
  EXPECT_FALSE(e.FromPacket(p.data(), p.size()));
}
