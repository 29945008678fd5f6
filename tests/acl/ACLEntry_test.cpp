/*
 * Checks single access rules and pairs of them: open defaults, prefix masking, notes and counters,
 * then the arithmetic that compares, intersects and merges two rules. Rule() takes IPv4 prefix
 * lengths, but the entry holds them on the 128-bit scale, so a /24 is stored as 120 (96 + 24).
 * CombineWith changes the rule it is called on, while CreateIntersection returns a new one that
 * the caller must free, so the tests look at the left-hand rule or hold the result in a
 * unique_ptr. The last test turns to memory, making rules on one thread and deleting them on
 * another.
 */
#include "acl/ACLEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/acl/ACLTestUtil.h"

TEST(ACLEntry, NewRuleIsPermitAnyToAnyCreatedNow) {
  // The clock is read on both sides of the construction, so the check holds even when the second
  // changes in between.
  uint32_t before = ACLTimeNow();
  ACLEntry e;
  EXPECT_EQ(ACLPermit, e.mAccess);
  EXPECT_EQ(0, e.mProtocol);
  EXPECT_EQ(0u, e.mSourceCIDR);
  EXPECT_EQ(65535u, e.mTargetPort2);
  EXPECT_EQ(kICMPSplat, e.mICMPType);
  EXPECT_TRUE(e.IsBlanketRule());
  EXPECT_GE(e.mCreated, before);
  EXPECT_LE(e.mCreated, ACLTimeNow());
}

// Notes longer than their field are cut to 143 bytes, never inside a character.
TEST(ACLEntry, NotesAreCutTo143BytesAtACharacterBoundary) {
  const std::string e2 = "\xC3\xA9";          // two bytes
  const std::string e3 = "\xE2\x82\xAC";      // three bytes
  // A character that would straddle byte 143 is dropped whole. 142 x's and a two-byte character
  // make 144 bytes, so the cut goes back to 142; 141 x's and the same character make exactly 143
  // and stay, and the "y" goes. With three bytes after 141 x's the cut has to step back over two
  // bytes.
  const struct {
    std::string notes;
    std::string kept;
  } cases[] = {
      {std::string(200, 'x'), std::string(143, 'x')},
      {std::string(143, 'x'), std::string(143, 'x')},
      {std::string(142, 'x') + e2, std::string(142, 'x')},
      {std::string(141, 'x') + e2 + "y", std::string(141, 'x') + e2},
      {std::string(141, 'x') + e3, std::string(141, 'x')},
      {std::string(140, 'x') + e3 + e3, std::string(140, 'x') + e3},
  };
  for (const auto& c : cases) {
    ACLEntry e;
    e.SetNotes(c.notes);
    EXPECT_EQ(c.kept, e.Notes()) << c.notes.size();
    // Strictly less, because the field also has to hold the terminating zero.
    EXPECT_LT(strlen(e.Notes()), kNotesSize);
  }
}

// Turning a rule into a comment opens its match fields again, so no trace of the old deny is left
// in them, while what describes the entry's history stays.
TEST(ACLEntry, CommentOnlyKeepsNotesCreationAndCounters) {
  ACLEntry e = Rule(ACLDeny, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80);
  e.SetExpiration(5000);
  e.mSourceIsNetwork = true;
  e.mSourceNetworkID = 4;
  e.SetPacketCount(9);
  e.SetNotes("keep");
  e.SetCommentOnly(true);
  EXPECT_TRUE(e.CommentOnly());
  EXPECT_EQ(ACLPermit, e.mAccess);
  EXPECT_EQ(0, e.mProtocol);
  EXPECT_EQ(0u, e.mSourceCIDR);
  EXPECT_EQ(65535u, e.mTargetPort2);
  // The expiry shares a storage block with the note and the packet count, so it has to be cleared
  // by itself. Dropping the whole block would lose the two values checked below.
  EXPECT_EQ(0u, e.Expiration());
  EXPECT_FALSE(e.mSourceIsNetwork);
  EXPECT_STREQ("keep", e.Notes());
  // Nothing in this test sets the creation time, so the 1000 comes with the rule from Rule() and
  // has to survive the switch.
  EXPECT_EQ(1000u, e.mCreated);
  EXPECT_EQ(9u, e.PacketCount());
  // Clearing the flag does not bring the old rule back: the protocol stays 0 instead of returning
  // to 6.
  e.SetCommentOnly(false);
  EXPECT_FALSE(e.CommentOnly());
  EXPECT_EQ(0, e.mProtocol);
}

TEST(ACLEntry, MaskAddress) {
  struct Case {
    const char* address;
    int len;
    const char* expected;
  } cases[] = {
      {"10.1.2.3", 120, "10.1.2.0"},   {"10.1.2.3", 0, "::"},          {"10.1.2.3", 128, "10.1.2.3"},
      {"10.1.2.3", 117, "10.1.0.0"},   {"2001:db8::1", 32, "2001:db8::"}, {"ffff::", 1, "8000::"},
      // Either side of the middle of the address, and lengths out of range.
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 63, "ffff:ffff:ffff:fffe::"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 64, "ffff:ffff:ffff:ffff::"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 65, "ffff:ffff:ffff:ffff:8000::"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 127, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"},
      {"10.1.2.3", -3, "::"},          {"10.1.2.3", 200, "10.1.2.3"},
  };
  for (const Case& c : cases) {
    cpAddr_t a = Addr(c.address);
    ACLEntry::MaskAddress(&a, c.len);
    EXPECT_TRUE(EqualAddr(Addr(c.expected), a)) << c.address << "/" << c.len;
  }
}

// Host bits go when the rule is built, so two spellings of one network end up with the same bytes.
// Assigning mSource directly bypasses this, which a CombineWith test below makes use of.
TEST(ACLEntry, ConstructorMasksAddresses) {
  ACLEntry e = Rule(ACLPermit, 6, "10.1.2.3", 24, "192.168.7.9", 16);
  EXPECT_TRUE(EqualAddr(Addr("10.1.2.0"), e.mSource));
  EXPECT_TRUE(EqualAddr(Addr("192.168.0.0"), e.mTarget));
}

TEST(ACLEntry, PrefixOverlapAndMembership) {
  EXPECT_TRUE(ACLEntry::IPandMaskIntersect(Addr("10.0.0.0"), 104, Addr("10.1.0.0"), 112));
  EXPECT_FALSE(ACLEntry::IPandMaskIntersect(Addr("10.0.0.0"), 104, Addr("11.0.0.0"), 104));
  EXPECT_TRUE(ACLEntry::AddressMatches(Addr("10.1.2.3"), Addr("10.1.0.0"), 112));
  EXPECT_FALSE(ACLEntry::AddressMatches(Addr("10.2.2.3"), Addr("10.1.0.0"), 112));
}

TEST(ACLEntry, IsIPv4) {
  ACLEntry any;
  EXPECT_TRUE(any.IsIPv4());
  // Changing the source alone is enough to lose the IPv4 answer, though the target is still open.
  ACLEntry v6 = any;
  v6.mSource = Addr("2001:db8::");
  v6.mSourceCIDR = 32;
  EXPECT_FALSE(v6.IsIPv4());
  // A comment has the same open address fields as the first rule here, yet it is not counted as an
  // IPv4 rule.
  ACLEntry comment;
  comment.SetCommentOnly(true);
  EXPECT_FALSE(comment.IsIPv4());
}

TEST(ACLEntry, BlanketRuleNeedsEveryFieldOpen) {
  // The protocol alone breaks it: both addresses are open, but the rule covers TCP and nothing
  // else.
  EXPECT_FALSE(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0).IsBlanketRule());
  ACLEntry withPorts;
  withPorts.mSourcePort1 = 1024;
  EXPECT_FALSE(withPorts.IsBlanketRule());
  // A sub-list reference leaves its own match fields open and so passes as a blanket rule. Code
  // acting on IsBlanketRule has to ask UsesDependent too, or it would take the reference for a
  // real permit any.
  ACLEntry sublist;
  sublist.mHasSublist = true;
  EXPECT_TRUE(sublist.IsBlanketRule());
  EXPECT_TRUE(sublist.UsesDependent());
}

TEST(ACLEntry, PointerCopyUnlinksWhileCopyConstructorKeepsLinks) {
  ACLEntry a, b;
  a.mNext = &b;
  a.mPrev = &b;
  a.mEntryNumber = 3;
  // The pointer form gives an entry ready to be put into another list, which is how the Add helper
  // uses it. The copy constructor below carries the links and the entry number over, so its result
  // still points at the neighbours of the original.
  ACLEntry unlinked(&a);
  EXPECT_EQ(nullptr, unlinked.mNext);
  EXPECT_EQ(nullptr, unlinked.mPrev);
  ACLEntry linked(a);
  EXPECT_EQ(&b, linked.mNext);
  EXPECT_EQ(3u, linked.mEntryNumber);
}

TEST(ACLEntryArithmetic, PortAndICMPOverlap) {
  // Both ends of a range belong to it, so a shared port 20 is an overlap, and 20 against 21 is
  // not.
  EXPECT_TRUE(PortRangesIntersect(10, 20, 20, 30));
  EXPECT_FALSE(PortRangesIntersect(10, 20, 21, 30));
  // Left unset on purpose of the call: low and high are read here after a true answer, where they
  // hold the larger lower end (15) and the smaller upper end (20).
  unsigned int low, high;
  EXPECT_TRUE(PortRangeIntersection(10, 20, 15, 30, low, high));
  EXPECT_EQ(15u, low);
  EXPECT_EQ(20u, high);
  EXPECT_FALSE(PortRangeIntersection(10, 20, 21, 30, low, high));
  // 0xFFFF stands for a wildcard on either side, as a type here and as a code in the next check.
  // Without it type and code both have to be equal.
  EXPECT_TRUE(ICMPTypeCodeIntersect(0xFFFF, 0, 8, 0));
  EXPECT_TRUE(ICMPTypeCodeIntersect(8, 0, 8, 0xFFFF));
  EXPECT_FALSE(ICMPTypeCodeIntersect(8, 0, 0, 0));
  EXPECT_FALSE(ICMPTypeCodeIntersect(8, 0, 8, 1));
}

TEST(ACLEntryArithmetic, IsIP4Address) {
  // With length 0 no bit of the address counts, so even an address of all ones passes.
  cpAddr_t ones;
  memset(ones.bytes, 0xFF, sizeof ones.bytes);
  EXPECT_TRUE(IsIP4Address(&ones, 0));
  cpAddr_t zero{};
  // IPv4 addresses live under 96 leading zero bits. A length of 95 leaves one of those bits free
  // and reaches outside that space.
  EXPECT_TRUE(IsIP4Address(&zero, 96));
  EXPECT_FALSE(IsIP4Address(&zero, 95));
  cpAddr_t v6 = Addr("2001:db8::1");
  EXPECT_FALSE(IsIP4Address(&v6, 128));
  // The ::ffff: form has ones among the first 96 bits, so it is not taken for an IPv4 address.
  cpAddr_t mapped = Addr("::ffff:10.1.2.3");
  EXPECT_FALSE(IsIP4Address(&mapped, 128));
}

TEST(ACLEntryArithmetic, EqualRulesComparesAccessUnlessAskedNotTo) {
  ACLEntry permit = Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80);
  ACLEntry deny = permit;
  deny.mAccess = ACLDeny;
  // A list that turned a permit into a deny has changed.
  EXPECT_FALSE(permit.EqualRules(deny));
  // With true as second argument the access type is left out, which finds rules that match the
  // same traffic but answer it differently.
  EXPECT_TRUE(permit.EqualRules(deny, true));
  EXPECT_TRUE(permit.EqualRules(permit));
}

TEST(ACLEntryArithmetic, EqualRulesFields) {
  // Protocol 58 is ICMPv6, whose types have to be compared just like those of ICMP.
  ACLEntry icmp6a = Rule(ACLPermit, 58, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry icmp6b = icmp6a;
  icmp6a.mICMPType = 128;
  icmp6b.mICMPType = 129;
  EXPECT_FALSE(icmp6a.EqualRules(icmp6b));

  ACLEntry plain;
  ACLEntry network;
  network.mSourceIsNetwork = true;
  network.mSourceNetworkID = 5;
  // Asked from both sides, since a comparison that looks at the reference flag of one rule alone
  // would miss it in one direction.
  EXPECT_FALSE(plain.EqualRules(network));
  EXPECT_FALSE(network.EqualRules(plain));

  // For two references the sub-list number decides. Access, protocol and source differ here and
  // are ignored, because the rules that apply are those of list 12.
  ACLEntry sub1 = Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0);
  ACLEntry sub2 = Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0);
  sub1.mHasSublist = sub2.mHasSublist = true;
  sub1.mSublistID = sub2.mSublistID = 12;
  EXPECT_TRUE(sub1.EqualRules(sub2));

  // Ports count for TCP and UDP only; the expiry always counts.
  ACLEntry ip1 = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80);
  ACLEntry ip2 = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  EXPECT_TRUE(ip1.EqualRules(ip2));
  ip2.SetExpiration(99);
  EXPECT_FALSE(ip1.EqualRules(ip2));
}

TEST(ACLEntryArithmetic, SingleEntryCompareOrder) {
  ACLEntry plain = Rule(ACLDeny, 6, "10.0.0.0", 8, "0.0.0.0", 0);
  ACLEntry sublist;
  sublist.mHasSublist = true;
  sublist.mSublistID = 3;
  ACLEntry comment;
  comment.SetCommentOnly(true);
  // The order is null, plain rule, sub-list reference, comment. Callers may rely on the sign of
  // the result but not on its size.
  EXPECT_EQ(0, ACLEntry::SingleEntryCompare(nullptr, nullptr));
  EXPECT_LT(ACLEntry::SingleEntryCompare(nullptr, &plain), 0);
  EXPECT_LT(ACLEntry::SingleEntryCompare(&plain, &sublist), 0);
  EXPECT_LT(ACLEntry::SingleEntryCompare(&sublist, &comment), 0);
  EXPECT_GT(ACLEntry::SingleEntryCompare(&comment, &plain), 0);

  ACLEntry a = Rule(ACLPermit, 6, "0.0.0.0", 0, "10.0.0.0", 8);
  ACLEntry b = Rule(ACLPermit, 6, "0.0.0.0", 0, "11.0.0.0", 8);
  a.mSourceIsNetwork = b.mSourceIsNetwork = true;
  a.mSourceNetworkID = b.mSourceNetworkID = 7;
  EXPECT_LT(ACLEntry::SingleEntryCompare(&a, &b), 0);
  EXPECT_GT(ACLEntry::SingleEntryCompare(&b, &a), 0);
  EXPECT_EQ(0, ACLEntry::SingleEntryCompare(&a, &a));
}

TEST(ACLEntryArithmetic, SingleEntryCompareOrdersLateExpiriesConsistently) {
  ACLEntry never = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry late = never;
  late.SetExpiration(3000000000u);  // 2065: a plain 32-bit difference would wrap
  // Read as a signed 32-bit number, the difference of 3000000000 would be -1294967296 and put the
  // late rule first. An expiry of 0 sorts before a set one.
  EXPECT_LT(ACLEntry::SingleEntryCompare(&never, &late), 0);
  EXPECT_GT(ACLEntry::SingleEntryCompare(&late, &never), 0);
}

TEST(ACLEntryArithmetic, CreateIntersection) {
  ACLEntry any = Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry web = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80);
  // The result takes its access from the rule the method is called on, here the deny, and the
  // narrower value of the two for protocol and ports.
  std::unique_ptr<ACLEntry> x(any.CreateIntersection(&web));
  ASSERT_TRUE(x);
  EXPECT_EQ(ACLDeny, x->mAccess);
  EXPECT_EQ(6, x->mProtocol);
  EXPECT_EQ(80u, x->mTargetPort1);
  EXPECT_EQ(80u, x->mTargetPort2);
  EXPECT_EQ(0u, x->Expiration());

  ACLEntry udp = Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0);
  EXPECT_EQ(nullptr, web.CreateIntersection(&udp));

  // The flag narrows a rule, so one side having it is enough for the intersection to have it.
  ACLEntry est = web;
  est.mTCPEstablished = true;
  x.reset(web.CreateIntersection(&est));
  ASSERT_TRUE(x);
  EXPECT_TRUE(x->mTCPEstablished);

  ACLEntry wide = Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0);
  ACLEntry narrow = Rule(ACLPermit, 0, "10.1.0.0", 16, "0.0.0.0", 0);
  x.reset(wide.CreateIntersection(&narrow));
  ASSERT_TRUE(x);
  EXPECT_TRUE(EqualAddr(Addr("10.1.0.0"), x->mSource));
  // The longer prefix wins: 96 + 16 is 112.
  EXPECT_EQ(112u, x->mSourceCIDR);
  ACLEntry elsewhere = Rule(ACLPermit, 0, "11.0.0.0", 8, "0.0.0.0", 0);
  EXPECT_EQ(nullptr, wide.CreateIntersection(&elsewhere));
}

TEST(ACLEntryArithmetic, CreateIntersectionKeepsSharedObjectReferences) {
  ACLEntry a = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry b = a;
  a.mTargetIsService = b.mTargetIsService = true;
  a.mTargetServiceID = b.mTargetServiceID = 4;
  std::unique_ptr<ACLEntry> x(a.CreateIntersection(&b));
  ASSERT_TRUE(x);
  EXPECT_TRUE(x->mTargetIsService);
  EXPECT_EQ(4u, x->mTargetServiceID);
  // The references are compared by number, as the rules alone give no way to look up their
  // members. Two different services therefore have no intersection.
  b.mTargetServiceID = 5;
  EXPECT_EQ(nullptr, a.CreateIntersection(&b));
}

TEST(ACLEntryArithmetic, CombineWith) {
  struct Case {
    const char* name;
    ACLEntry a, b;
    bool merged;
  } cases[] = {
      {"equal rules", Rule(ACLPermit, 6, "10.0.0.0", 24, "0.0.0.0", 0), Rule(ACLPermit, 6, "10.0.0.0", 24, "0.0.0.0", 0),
       false},
      {"touching ports", Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 10, 20),
       Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 21, 30), true},
      {"gap in ports", Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 10, 20),
       Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 30), false},
      {"ports and address", Rule(ACLPermit, 6, "10.0.0.0", 24, "0.0.0.0", 0, 10, 20),
       Rule(ACLPermit, 6, "10.0.1.0", 24, "0.0.0.0", 0, 21, 30), false},
      {"sibling networks", Rule(ACLPermit, 6, "10.0.0.0", 24, "0.0.0.0", 0),
       Rule(ACLPermit, 6, "10.0.1.0", 24, "0.0.0.0", 0), true},
      {"non-sibling networks", Rule(ACLPermit, 6, "10.0.1.0", 24, "0.0.0.0", 0),
       Rule(ACLPermit, 6, "10.0.2.0", 24, "0.0.0.0", 0), false},
      {"halves of IPv4 space", Rule(ACLPermit, 6, "0.0.0.0", 1, "0.0.0.0", 0),
       Rule(ACLPermit, 6, "128.0.0.0", 1, "0.0.0.0", 0), true},
      {"other access", Rule(ACLPermit, 6, "10.0.0.0", 24, "0.0.0.0", 0), Rule(ACLDeny, 6, "10.0.1.0", 24, "0.0.0.0", 0),
       false},
  };
  // Taken by plain reference because CombineWith rewrites c.a. The checks after the loop read
  // those results by index, so a case inserted before them shifts the numbers.
  for (Case& c : cases) {
    EXPECT_EQ(c.merged, c.a.CombineWith(&c.b)) << c.name;
  }
  EXPECT_EQ(10u, cases[1].a.mTargetPort1);
  EXPECT_EQ(30u, cases[1].a.mTargetPort2);
  EXPECT_EQ(119u, cases[4].a.mSourceCIDR);
  EXPECT_TRUE(EqualAddr(Addr("10.0.0.0"), cases[4].a.mSource));
  // Two halves of length 97 give 96, the whole IPv4 space, and not 0, which would take in IPv6 as
  // well.
  EXPECT_EQ(96u, cases[6].a.mSourceCIDR);
}

TEST(ACLEntryArithmetic, CombineWithMergesEstablishedAndNeverTheAnyPrefix) {
  ACLEntry a = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry b = a;
  b.mTCPEstablished = true;
  // The rule without the flag already covers established connections, so the merged rule has to
  // drop it.
  EXPECT_TRUE(b.CombineWith(&a));
  EXPECT_FALSE(b.mTCPEstablished);

  ACLEntry any = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  ACLEntry other = any;
  other.mSource = Addr("::1");  // an unmasked address cannot widen prefix 0
  EXPECT_FALSE(any.CombineWith(&other));
}

TEST(ACLEntryArithmetic, CombineWithNeverDropsAnExpiry) {
  ACLEntry permanent = Rule(ACLPermit, 6, "10.0.0.0", 24, "0.0.0.0", 0);
  ACLEntry temporary = Rule(ACLPermit, 6, "10.0.1.0", 24, "0.0.0.0", 0);
  temporary.SetExpiration(ACLTimeNow() + 3600);
  // The two networks are siblings and would merge but for the expiry. One rule for both would
  // either make the temporary half permanent or let the permanent half lapse.
  EXPECT_FALSE(permanent.CombineWith(&temporary));
  EXPECT_FALSE(temporary.CombineWith(&permanent));
  // A refused merge leaves the rule as it was, still at 120.
  EXPECT_EQ(120u, permanent.mSourceCIDR);
  ACLEntry alsoTemporary = permanent;
  alsoTemporary.SetExpiration(temporary.Expiration());
  EXPECT_TRUE(temporary.CombineWith(&alsoTemporary));
  EXPECT_EQ(119u, temporary.mSourceCIDR);
}

TEST(ACLEntryArithmetic, OldOverlapAndSubsetTests) {
  ACLEntry wide = Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0);
  ACLEntry web = Rule(ACLPermit, 6, "10.1.0.0", 16, "0.0.0.0", 0, 80, 80);
  ACLEntry udp = Rule(ACLPermit, 17, "10.1.0.0", 16, "0.0.0.0", 0);
  EXPECT_TRUE(wide.IntersectsOld(web));
  EXPECT_FALSE(web.IntersectsOld(udp));
  EXPECT_TRUE(wide.IsSubsetOld(web));
  EXPECT_FALSE(web.IsSubsetOld(wide));
  ACLEntry est = web;
  est.mTCPEstablished = true;
  // Established traffic is a part of TCP traffic, so est cannot contain web, while web contains
  // est.
  EXPECT_FALSE(est.IsSubsetOld(web));
  EXPECT_TRUE(web.IsSubsetOld(est));
}

// The note, counters, reserved time and expiry share one block that a rule
// holds only while one of them is set: clearing one keeps the others, and a
// copy owns its own block.
TEST(ACLEntry, RarelySetFieldsStayApartAndCopyDeeply) {
  ACLEntry e;
  e.SetPacketCount(uint64_t{1} << 40);
  e.SetAuxCount(3);
  e.SetReservedTime(77);
  e.SetExpiration(3000000000u);
  e.SetNotes("note");
  // Copied before the original is changed, so that a block shared by mistake would show up as a
  // cleared count or note in the copy.
  ACLEntry copy(&e);
  e.SetPacketCount(0);
  e.SetNotes("");
  EXPECT_EQ(0u, e.PacketCount());
  EXPECT_STREQ("", e.Notes());
  EXPECT_EQ(3u, e.AuxCount());
  EXPECT_EQ(77u, e.ReservedTime());
  EXPECT_EQ(3000000000u, e.Expiration());
  EXPECT_EQ(uint64_t{1} << 40, copy.PacketCount());
  EXPECT_STREQ("note", copy.Notes());
  // With the count and note already empty, these three calls clear the last values in the block.
  // Setting a count afterwards has to start from zeroed neighbours, which the expiry check
  // confirms.
  e.SetAuxCount(0);
  e.SetReservedTime(0);
  e.SetExpiration(0);
  e.SetPacketCount(5);
  EXPECT_EQ(5u, e.PacketCount());
  EXPECT_EQ(0u, e.Expiration());
  // Assignment replaces what the target held: the old note must not outlive it.
  copy = e;
  EXPECT_EQ(5u, copy.PacketCount());
  EXPECT_STREQ("", copy.Notes());
}

// Rules made on a helper thread and freed by another, as lists imported on
// several threads are, serve the next helper: the pool does not grow with
// each import. Each rule made keeps what was written into it: blocks of
// either size hand out every rule once. (Without the pool, under the address
// sanitizer, there is nothing to check.)
TEST(ACLEntry, RulesFreedOnAnotherThreadAreMadeAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "rules are not pooled under the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "rules are not pooled under the address sanitizer";
#endif
#endif
  // Past the small blocks' 8,128 rules and over more than one huge page.
  constexpr size_t kRules = 50000;
  for (bool huge : {false, true}) {
    SCOPED_TRACE(huge ? "huge blocks" : "small blocks");
    auto makeOnHelper = [&] {
      std::vector<ACLEntry*> rules;
      std::thread helper([&] {
        // Lives on the helper's stack for the whole loop and ends with the thread, while the rules
        // go on living until the main thread deletes them.
        std::unique_ptr<HugeRuleBlocks> blocks(huge ? new HugeRuleBlocks : nullptr);
        for (size_t i = 0; i < kRules; ++i) {
          rules.push_back(new ACLEntry);
          // The index serves as a stamp. A slot handed out twice would hold the later index, and
          // the check after the join would find the earlier one gone.
          rules.back()->mSourcePort1 = static_cast<unsigned int>(i);
        }
      });
      // The helper fills the vector without a lock, so it may be read here just because the join
      // comes first.
      helper.join();
      return rules;
    };
    // Each round's rules, freed on this thread, would otherwise stay in its
    // chain, and every helper make new ones.
    std::set<ACLEntry*> made;
    for (int round = 0; round < 3; ++round) {
      std::vector<ACLEntry*> rules = makeOnHelper();
      for (size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(rules[i]->mSourcePort1, i) << "rule " << i;
      for (ACLEntry* rule : rules) {
        // The address is noted before the delete; afterwards the set compares it as a value and
        // does not follow it.
        made.insert(rule);
        delete rule;
      }
    }
    // Three rounds make 150,000 rules. With full reuse about 50,000 distinct addresses appear,
    // without it up to 150,000; the bound of 100,000 leaves room for slots held back between
    // rounds.
    EXPECT_LT(made.size(), 2 * kRules);
  }
}
