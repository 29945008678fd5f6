/*
 * Exercises ACLList from the outside: the text its rules print as, removal by expiry or by match,
 * copying, moving and comparing lists, and lookup of network, service and sublist objects by id.
 * Tests build a rule by value, adjust its fields and push a heap copy, so one local rule can serve
 * for several entries. Rules name objects by id, so an object has to be in the same list before
 * its name can print or its addresses can be unrolled. Where packet decisions matter, the list
 * under test is compared with a second list written by hand.
 */
#include "acl/ACLList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "acl/ACLUnroll.h"
#include "base/cpStringArray.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/acl/ListDecision.h"

namespace {

// Seconds since 1970 of a UTC date and time (tests run under TZ=UTC).
uint32_t UTC(int year, int month, int day, int hour, int minute) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0, so UTC(2025, 1, 31, 18, 0) fills in
  // tm_year 125 and tm_mon 0. timegm reads the fields as UTC whatever the local zone is.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<uint32_t>(timegm(&t));
}

// The copy goes to the list with Push, and the tests do not delete it themselves, except for an
// entry that Remove hands back.
ACLEntry* NewRule(const ACLEntry& e) { return new ACLEntry(&e); }

std::string Print(const ACLList& list, const ACLEntry& e) {
  std::string out;
  // A failed print is reported here, yet the text built so far is still returned, so the caller's
  // comparison shows it too.
  EXPECT_TRUE(list.PrintEntry(out, e));
  return out;
}

}  // namespace

TEST(ACLListPrint, RuleLines) {
  ACLList list;
  // The object's comment is what a rule naming network 3 prints as its source. It must exist in
  // the list passed to Print, because the rule itself holds just the id.
  ACLList* lab = list.GetNetworkByID(3, true);
  lab->SetComment("lab");

  ACLEntry web = Rule(ACLPermit, 6, "10.1.0.0", 16, "0.0.0.0", 0, 8000, 8080);
  web.mTCPEstablished = true;
  web.mLog = true;
  web.SetNotes("web servers");
  web.SetExpiration(UTC(2025, 1, 31, 18, 0));
  EXPECT_EQ("Permit tcp 10.1.0.0/16 to Any port 8000-8080 established log (web servers) expires on 01/31/2025 18:00",
            Print(list, web));

  ACLEntry labDeny = Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  labDeny.mSourceIsNetwork = true;
  labDeny.mSourceNetworkID = 3;
  labDeny.mCount = true;
  EXPECT_EQ("Deny ip lab to Any count", Print(list, labDeny));
  // The list has no network 5, so the id is printed in place of a name. The notes follow the count
  // flag in parentheses.
  labDeny.mSourceNetworkID = 5;
  labDeny.SetNotes("gone");
  EXPECT_EQ("Deny ip ID=5 to Any count (gone)", Print(list, labDeny));

  ACLEntry echoReply = Rule(ACLPermit, 1, "0.0.0.0", 0, "0.0.0.0", 0);
  // Type 0 is a real ICMP type, echo reply, so zero has to print as a type and must not be taken
  // for "no type given".
  echoReply.mICMPType = 0;
  EXPECT_EQ("Permit icmp Any to Any echo-reply", Print(list, echoReply));

  ACLEntry except = Rule(ACLExcept, 6, "10.1.2.0", 24, "0.0.0.0", 0);
  EXPECT_EQ("--Except Source 10.1.2.0/24", Print(list, except));
  ACLEntry exceptPort = Rule(ACLExcept, 6, "0.0.0.0", 0, "10.0.0.0", 8);
  exceptPort.mSourcePort1 = exceptPort.mSourcePort2 = 80;
  EXPECT_EQ("--Except Source port 80(http)", Print(list, exceptPort));

  ACLEntry sublist;
  sublist.mHasSublist = true;
  sublist.mSublistID = 12;
  EXPECT_EQ("Sublist ID=12", Print(list, sublist));
  // The same entry now prints the name, since the sublist is looked up at each print and nothing
  // is stored in the entry.
  list.GetSublistByID(12, true)->SetComment("shared");
  EXPECT_EQ("Sublist: shared", Print(list, sublist));

  // A comment-only entry prints its notes and nothing else. The leading space belongs to the notes
  // text and stays although no rule text comes before it.
  ACLEntry comment;
  comment.SetNotes("new rules start here");
  comment.SetCommentOnly(true);
  EXPECT_EQ(" (new rules start here)", Print(list, comment));
}

TEST(ACLListPrint, PortsAndServices) {
  ACLList list;
  ACLEntry high = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  // Only the lower end is changed; the upper end stays as Rule set it. The range is then open at
  // the top and prints as ">1023", one below its first port.
  high.mSourcePort1 = 1024;
  EXPECT_EQ("Permit tcp Any port>1023 to Any", Print(list, high));
  // The mirror case: a range that starts at 0 prints as "<1024", one above its last port.
  ACLEntry low = Rule(ACLPermit, 17, "0.0.0.0", 0, "10.0.0.1", 32, 0, 1023);
  EXPECT_EQ("Permit udp Any to 10.0.0.1/32 port<1024", Print(list, low));
  ACLEntry udp = Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0);
  EXPECT_EQ("Permit udp Any to Any", Print(list, udp));
  ACLEntry svc = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  svc.mTargetIsService = true;
  // A service reference takes the place of the port text, before the flags. It falls back to the
  // id in the same way as networks and sublists until service 9 exists.
  svc.mTargetServiceID = 9;
  svc.mCount = true;
  EXPECT_EQ("Permit tcp Any to Any ID=9 count", Print(list, svc));
  list.GetServiceByID(9, true)->SetComment("mail");
  EXPECT_EQ("Permit tcp Any to Any mail count", Print(list, svc));
}

TEST(ACLListPrint, NetworkAndServiceObjects) {
  ACLList services;
  // The list type changes the wording: the same kind of Except entry prints as "Exclude" with the
  // bare port range, and its notes lose their parentheses.
  services.SetListType(ACLListService);
  ACLEntry range = Rule(ACLExcept, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  range.mSourcePort1 = 1024;
  range.SetNotes("high");
  EXPECT_EQ("Exclude >1023 high", Print(services, range));

  ACLList networks;
  // In a network list an entry is a member, not a rule, so access, protocol and target are left
  // out.
  networks.SetListType(ACLListNetworkOverride);
  ACLEntry net = Rule(ACLPermit, 0, "192.168.0.0", 16, "0.0.0.0", 0);
  EXPECT_EQ("192.168.0.0/16", Print(networks, net));
}

TEST(ACLListPrint, NumberedLines) {
  ACLList list;
  // Printing an empty list succeeds and yields no output; it is not an error.
  cpStringArray none;
  EXPECT_TRUE(list.PrintList(none));
  EXPECT_EQ(0u, none.size());
  std::ostringstream emptyStream;
  EXPECT_TRUE(list.PrintList(emptyStream));
  EXPECT_EQ("", emptyStream.str());

  list.Push(NewRule(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22)));
  list.Push(NewRule(Rule(ACLDeny, 17, "10.0.0.0", 8, "0.0.0.0", 0)));
  list.Push(NewRule(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  cpStringArray lines;
  ASSERT_TRUE(list.PrintList(lines));
  ASSERT_EQ(3u, lines.size());
  EXPECT_STREQ("1: Permit tcp Any to Any port 22(ssh)", lines[0]);
  EXPECT_STREQ("2: Deny udp 10.0.0.0/8 to Any", lines[1]);
  EXPECT_STREQ("3: Deny ip Any to Any", lines[2]);

  std::ostringstream stream;
  EXPECT_TRUE(list.PrintList(stream));
  // The stream form ends each line with a newline, the last one included. The file form below puts
  // newlines only between lines, so the two expected texts differ by that final character.
  EXPECT_EQ(std::string(lines[0]) + "\n" + lines[1] + "\n" + lines[2] + "\n", stream.str());

  FILE* file = tmpfile();
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(list.PrintList(file));
  rewind(file);
  char buffer[256] = {};
  // Reads one byte less than the buffer holds, so the zeroed array stays terminated. The
  // comparison uses n, so stray bytes after the text would also fail it.
  size_t n = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  EXPECT_EQ(std::string(lines[0]) + "\n" + lines[1] + "\n" + lines[2], std::string(buffer, n));
}

TEST(ACLListExpiry, RemovesByExpiry) {
  // The clock is read once and all expiries are set from it. One second back is already past when
  // the list looks at its own clock, and 60 seconds ahead stays in the future unless the test runs
  // for a minute.
  uint32_t now = ACLTimeNow();
  auto fill = [now](ACLList& list) {
    // Zero means the rule never expires, so the three entries are one expired, one still running
    // and one permanent.
    for (uint32_t expiration : {now - 1, now + 60, 0u}) {
      ACLEntry e = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
      e.SetExpiration(expiration);
      list.Push(NewRule(e));
    }
  };
  ACLList list;
  fill(list);
  // The next timeout is the earliest expiry that is set, even one already past. The permanent
  // rule's 0 must not win as the smallest number.
  EXPECT_EQ(now - 1, list.GetNextTimeout());
  std::string report;
  EXPECT_TRUE(list.RemoveExpired(&report));
  EXPECT_EQ(2u, list.CountList());
  // The report starts with the removed rule's text and has no newline for a single rule; newlines
  // separate rules.
  EXPECT_EQ(0u, report.find("Permit tcp Any to Any expires on "));
  EXPECT_EQ(std::string::npos, report.find('\n'));
  // The result says whether something was removed, so a second pass returns false. The report may
  // be null.
  EXPECT_FALSE(list.RemoveExpired(nullptr));
  // Takes out the rule with expiry 0, which leaves the one that expires at now + 60.
  EXPECT_TRUE(list.RemovePermanent());
  ASSERT_EQ(1u, list.CountList());
  EXPECT_EQ(now + 60, list.GetList()->Expiration());

  ACLList both;
  fill(both);
  report.clear();
  // With these flags both rules that carry an expiry go, the one still running as well, and the
  // permanent one stays. Two removed rules give a report with a newline, and no timeout is left,
  // which reads as 0.
  EXPECT_TRUE(both.RemoveByExpiration(true, false, false, &report));
  EXPECT_EQ(1u, both.CountList());
  EXPECT_NE(std::string::npos, report.find('\n'));
  EXPECT_EQ(0u, both.GetNextTimeout());
}

// Once the expiry has taken its rules out, the list decides every packet as
// the list without those rules, written by hand, does: an expired rule's
// Except entries leave with it, while an Except member of a network object
// keeps carving the members that remain.
TEST(ACLListExpiry, RemovalKeepsTheDecisionsOfTheRulesThatStay) {
  const uint32_t past = ACLTimeNow() - 60;
  // Takes the rule by value, so the shared constants below keep their own expiry and can stand in
  // both the input and the expected lists.
  auto expired = [past](ACLEntry rule) {
    rule.SetExpiration(past);
    return rule;
  };
  const ACLEntry inside = Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0);
  const ACLEntry web = Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80);
  const ACLEntry lab = Net("10.1.0.0", 16, ACLExcept);
  const ACLEntry fromNetwork = [] {
    ACLEntry rule = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
    rule.mSourceIsNetwork = true;
    rule.mSourceNetworkID = 5;
    return rule;
  }();
  // The entries go into the list and the network members into object 5. An empty network means the
  // case uses no object at all. The expected vectors hold what should remain after the removal.
  const struct {
    const char* what;
    std::vector<ACLEntry> entries, network, expectedEntries, expectedNetwork;
  } cases[] = {
      {"a rule with an Except entry", {inside, expired(web), lab}, {}, {inside}, {}},
      {"a rule with two Except entries", {inside, expired(web), lab, Net("10.2.0.0", 16, ACLExcept)}, {}, {inside}, {}},
      {"a rule with an Except entry of its own expiry", {inside, expired(web), expired(lab)}, {}, {inside}, {}},
      {"a member of a network object",
       {fromNetwork},
       {Net("10.0.0.0", 8), expired(Net("10.0.0.0", 8)), lab},
       {fromNetwork},
       {Net("10.0.0.0", 8), lab}},
  };
  for (const auto& c : cases) {
    ACLList list, expected;
    for (const ACLEntry& e : c.entries) Add(list, e);
    for (const ACLEntry& e : c.expectedEntries) Add(expected, e);
    if (!c.network.empty()) {
      for (const ACLEntry& e : c.network) Add(*list.GetNetworkByID(5, true), e);
      for (const ACLEntry& e : c.expectedNetwork) Add(*expected.GetNetworkByID(5, true), e);
    }
    // As the deployment drops them: from the list and from each object.
    EXPECT_EQ(c.network.empty(), list.RemoveExpired(nullptr)) << c.what;
    // The list's own call returned false for the network case, because its one rule has no expiry.
    // The expired member sits in the object, so the object needs a call of its own.
    if (!c.network.empty()) {
      EXPECT_TRUE(list.GetNetworkByID(5, false)->RemoveExpired(nullptr)) << c.what;
    }
    for (const char* source : {"10.1.2.3", "10.2.2.2", "10.3.3.3", "11.1.1.1"}) {
      for (unsigned int port : {22u, 80u}) {
        Packet p{};
        p.protocol = kProtoTCP;
        p.source = Addr(source);
        p.target = Addr("192.168.1.5");
        p.sourcePort = 1024;
        p.targetPort = port;
        EXPECT_EQ(list_decision::Decision(expected, p), list_decision::Decision(list, p))
            << c.what << ": " << PacketText(p) << "\nafter the removal:\n" << Dump(list);
      }
    }
  }
}

TEST(ACLListExpiry, ExpiriesAfter2038StillLieAhead) {
  ACLList list;
  ACLEntry late = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  // This time is 2208988800, above the signed 32-bit limit of 2147483647. Held as a signed number
  // it would turn negative, look long past, and the rule would be removed at once.
  late.SetExpiration(UTC(2040, 1, 1, 0, 0));
  list.Push(NewRule(late));
  EXPECT_FALSE(list.RemoveExpired(nullptr));
  EXPECT_EQ(1u, list.CountList());
  EXPECT_EQ(late.Expiration(), list.GetNextTimeout());
  EXPECT_EQ("Permit tcp Any to Any expires on 01/01/2040 00:00", Print(list, late));
}

TEST(ACLList, EqualListsSeesAChangedAccess) {
  ACLList a, b;
  a.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80)));
  b.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80)));
  EXPECT_TRUE(a.EqualLists(&b));
  b.GetList()->mAccess = ACLDeny;
  EXPECT_FALSE(a.EqualLists(&b));
  // Puts the access back, so that the last comparison can fail only because of the extra rule.
  b.GetList()->mAccess = ACLPermit;
  b.Push(NewRule(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  EXPECT_FALSE(a.EqualLists(&b));
}

TEST(ACLList, ObjectLookupAndTypeNames) {
  ACLList list;
  // Without the create flag a miss returns null. With it the object is made once, already typed as
  // a network, and later calls return the same one.
  EXPECT_EQ(nullptr, list.GetNetworkByID(7, false));
  ACLList* net = list.GetNetworkByID(7, true);
  ASSERT_NE(nullptr, net);
  EXPECT_EQ(ACLListNetwork, net->GetListType());
  EXPECT_EQ(net, list.GetNetworkByID(7, true));
  EXPECT_EQ(1u, list.Networks().size());
  EXPECT_STREQ("Network", ACLList::ListTypeName(7));
  EXPECT_STREQ("Network", ACLList::ListTypeName(1));
  EXPECT_STREQ("ACL", ACLList::ListTypeName(42));
  EXPECT_STREQ("Any", ACLList::ListTypeName(-1));
}

TEST(ACLList, RemoveKeepsHeadAndTail) {
  ACLList list;
  ACLEntry* only = NewRule(ACLEntry());
  list.Push(only);
  list.Remove(only, true);
  EXPECT_EQ(nullptr, list.GetList());
  EXPECT_EQ(nullptr, list.GetListTail());
  ACLEntry* a = NewRule(ACLEntry());
  ACLEntry* b = NewRule(ACLEntry());
  list.Push(a);
  list.Push(b);
  // With false the entry is unlinked and handed back to the caller, which is why the test deletes
  // b itself while a stays with the list. The tail must step back to a.
  EXPECT_EQ(b, list.Remove(b, false));
  EXPECT_EQ(a, list.GetListTail());
  delete b;
}

TEST(ACLList, CopiesAreDeep) {
  auto* source = new ACLList;
  source->SetComment("edge-in");
  source->SetID(40);
  source->SetListType(ACLListTest);
  source->Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 443, 443)));
  ACLList* shared = source->GetSublistByID(12, true);
  shared->SetComment("shared");
  shared->Push(NewRule(Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0)));
  source->GetNetworkByID(3, true)->Push(NewRule(Rule(ACLPermit, 0, "192.168.0.0", 16, "0.0.0.0", 0)));
  source->GetServiceByID(4, true);

  ACLList copy(*source);
  ACLList assigned;
  // The target already holds an entry, so the count of 1 checked below proves that assignment
  // replaces the old content and does not append to it.
  assigned.Push(NewRule(ACLEntry()));
  assigned = *source;
  // The source goes before the checks, so a copy that still shared entries or objects with it
  // would be reading freed memory.
  delete source;
  for (const ACLList* list : {&copy, &assigned}) {
    EXPECT_STREQ("edge-in", list->GetComment());
    EXPECT_EQ(40u, list->GetID());
    EXPECT_EQ(ACLListTest, list->GetListType());
    ASSERT_EQ(1u, list->CountList());
    EXPECT_EQ(443u, list->GetList()->mTargetPort1);
    ASSERT_EQ(1u, list->Sublists().size());
    auto* sub = static_cast<const ACLList*>(list->Sublists().Get(0));
    EXPECT_STREQ("shared", sub->GetComment());
    EXPECT_EQ(1u, sub->CountList());
    EXPECT_EQ(1u, list->Networks().size());
    EXPECT_EQ(1u, list->Services().size());
  }
  EXPECT_NE(copy.Sublists().Get(0), assigned.Sublists().Get(0));
  // Self-assignment must not clear the list before copying from it, or the entry would be lost.
  assigned = assigned;
  EXPECT_EQ(1u, assigned.CountList());
}

// Appending another list by moving gives what appending a copy gives, and
// leaves the other list without entries but with its objects.
TEST(ACLList, AppendingMovedEqualsAppendingCopied) {
  // Appending to an empty list has to set the head, while appending to two entries has to link
  // onto the existing tail.
  for (int before : {0, 2}) {
    ACLList other;
    for (unsigned int port : {22u, 80u, 443u}) other.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, port, port)));
    other.GetNetworkByID(3, true)->Push(NewRule(Rule(ACLPermit, 0, "192.168.0.0", 16, "0.0.0.0", 0)));
    ACLList copied, moved;
    for (int i = 0; i < before; ++i) {
      copied.Push(NewRule(Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0)));
      moved.Push(NewRule(Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0)));
    }
    ASSERT_TRUE(copied.PushCopy(other));
    ASSERT_TRUE(moved.PushMoved(other));
    EXPECT_TRUE(moved.EqualLists(&copied)) << before;
    EXPECT_EQ(static_cast<unsigned>(before) + 3, moved.CountList());
    EXPECT_EQ(443u, moved.GetListTail()->mTargetPort1);
    // Comparing the entries does not show broken links, so the back and forward pointers at the
    // tail are checked as well.
    EXPECT_EQ(moved.GetListTail()->mPrev->mNext, moved.GetListTail());
    EXPECT_EQ(1u, moved.Networks().size());
    EXPECT_EQ(nullptr, other.GetList());
    EXPECT_EQ(nullptr, other.GetListTail());
    EXPECT_EQ(1u, other.Networks().size());
  }
}

TEST(ACLList, CountersAndMatchingRemoval) {
  ACLList list;
  ACLEntry rule = Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22);
  // A count above 32 bits: the sum with the second rule's 7 must give 4294967308, while a 32-bit
  // total would give 12.
  rule.SetPacketCount((uint64_t{1} << 32) + 5);
  rule.SetAuxCount(9);
  list.Push(NewRule(rule));
  rule.SetExpiration(2000000000);
  rule.SetPacketCount(7);
  list.Push(NewRule(rule));
  list.Push(NewRule(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  EXPECT_EQ((uint64_t{1} << 32) + 12, list.TotalPackets());

  // The probe sets no counters, yet it must match the rule holding 7 packets, so counters play no
  // part in the match but the expiry does.
  ACLEntry probe = Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22);
  probe.SetExpiration(2000000000);
  list.RemoveMatchingEntries(&probe);  // only the rule with the same expiry goes
  EXPECT_EQ(2u, list.CountList());
  // The rule that stays still carries its large packet count and an aux count of 9, so there is
  // something to clear in both.
  list.ClearCounters();
  EXPECT_EQ(0u, list.TotalPackets());
  EXPECT_EQ(0u, list.GetList()->AuxCount());
}

TEST(ACLList, EgressByName) {
  const struct {
    // The direction is read from the list's comment. Upper and mixed case must both be recognised,
    // and an empty name is not egress.
    const char* name;
    bool egress;
  } cases[] = {{"Outbound-Web", true}, {"ACL_EGRESS", true}, {"ingress-main", false}, {"", false}};
  for (const auto& c : cases) {
    ACLList list;
    list.SetComment(c.name);
    EXPECT_EQ(c.egress, list.IsDISAEgress()) << c.name;
  }
}

namespace {

ACLList* NewObject(unsigned int id) {
  auto* object = new ACLList;
  object->SetID(id);
  return object;
}

// Objects are found by id in constant time once looked up, and the answer
// follows every change of the array or of an id made since.
TEST(ACLList, ObjectLookupsFollowChangesOfTheArrays) {
  ACLList list;
  // Objects are pushed straight into the array, not made through GetNetworkByID, so the lookup has
  // to notice them by itself. The first lookup comes before the changes, so that any answer kept
  // from it could go stale.
  for (unsigned int id = 1; id <= 100; ++id) list.Networks().Push(NewObject(id));
  ASSERT_EQ(50u, list.GetNetworkByID(50, false)->GetID());

  list.Networks().Push(NewObject(500));
  ASSERT_NE(nullptr, list.GetNetworkByID(500, false));
  // Ids start at 1, so slot 9 holds id 10. The id changes on the object itself, without a call on
  // the array, and the old id must stop being found.
  static_cast<ACLList*>(list.Networks().Get(9))->SetID(1000);  // was 10
  EXPECT_EQ(nullptr, list.GetNetworkByID(10, false));
  ASSERT_NE(nullptr, list.GetNetworkByID(1000, false));
  EXPECT_EQ(list.Networks().Get(9), list.GetNetworkByID(1000, false));
  list.Networks().DeleteIndex(0);  // every later object moves down one slot
  EXPECT_EQ(nullptr, list.GetNetworkByID(1, false));
  for (unsigned int id = 2; id <= 100; ++id) {
    // This object now answers to 1000.
    if (id == 10) continue;
    ACLList* found = list.GetNetworkByID(id, false);
    ASSERT_NE(nullptr, found) << id;
    EXPECT_EQ(id, found->GetID());
  }
  EXPECT_EQ(nullptr, list.GetServiceByID(2, false));  // each array apart
  ACLList copy(list);
  // The copy must find its own object and not one belonging to the original list.
  ASSERT_NE(nullptr, copy.GetNetworkByID(77, false));
  EXPECT_NE(list.GetNetworkByID(77, false), copy.GetNetworkByID(77, false));
}

// A hundred thousand rules each naming its own network object unroll with
// every rule bound to the address of its own object.
TEST(ACLList, ManyObjectsUnrollEachIntoItsRule) {
  // Large enough that a linear search per rule would show: about 50000 steps on average for 100000
  // rules, some five billion in total.
  const unsigned int kObjects = 100000;
  ACLList list;
  for (unsigned int id = 1; id <= kObjects; ++id) {
    ACLList* object = NewObject(id);
    object->SetListType(ACLListNetwork);
    object->Push(new ACLEntry(Rule(ACLPermit, 0, "10.0.0.0", 32, "0.0.0.0", 0)));
    object->GetList()->mSource = cpAddrFromIPv4(0x0A000000u + id);
    list.Networks().Push(object);
  }
  for (unsigned int id = 1; id <= kObjects; ++id) {
    ACLEntry* rule = new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22));
    rule->mSourceIsNetwork = true;
    // Rules name the objects in reverse, the first rule object 100000 and the last object 1, so
    // pairing them by position would be caught.
    rule->mSourceNetworkID = kObjects + 1 - id;
    list.Push(rule);
  }
  ASSERT_TRUE(UnrollNetworks(list, false, false));
  // Each object has a single member, so unrolling replaces each rule by exactly one and the count
  // stays the same.
  ASSERT_EQ(kObjects, list.CountList());
  // Counts down with the rules, matching the reversed ids given above.
  unsigned int id = kObjects;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next(), --id) {
    ASSERT_FALSE(e->mSourceIsNetwork) << id;
    ASSERT_EQ(0x0A000000u + id, cpAddrToIPv4(e->mSource)) << id;
  }
}

}  // namespace
