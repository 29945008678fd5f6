/*
 * Checks both directions between a drawn scene and its access list: Save turns flows into entries,
 * and Reload rebuilds flows from the rule comments among those entries. The tests draw flows on an
 * OpenEngine or fill its mList by hand, run Save or Reload, then inspect the list through Entries
 * or the scene through FindLineSprite. A saved flow gives a comment entry first, then the entries
 * generated from it, if its access, service and addresses can be resolved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "graphics/GraphicalEngine.h"
#include "tests/graphics/GraphicsTest.h"

using graphicstest::OpenEngine;

namespace {

// Collects pointers in list order without copying the entries, so a result is usable only while
// the list still holds them.
std::vector<const ACLEntry*> Entries(const ACLList& list) {
  std::vector<const ACLEntry*> entries;
  for (const ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next()) entries.push_back(entry);
  return entries;
}

// The scene of OpenEngine with one flow from N1 to D2, saved.
std::vector<const ACLEntry*> SaveOneFlow(OpenEngine& engine, const std::string& service, const std::string& access,
                                         int proto) {
  // Loading the scene again drops the flow of an earlier call, so one engine can serve several
  // calls and the counts cover a single flow.
  engine.LoadSmallScene();
  engine.PushLine(
      new GLineSprite(engine.FindIcon("N1"), engine.FindIcon("D2"), service, access, "", 0, proto));
  engine.Save();
  return Entries(engine.mList);
}

TEST(GraphicalRules, AFlowBecomesItsCommentAndItsEntries) {
  OpenEngine engine;
  // A route's comment stops after "Routes": access, priority and protocol are left out, and no
  // entries follow.
  auto entries = SaveOneFlow(engine, "Routes", "Any", 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0]->CommentOnly());
  EXPECT_STREQ(entries[0]->Notes(), "rule,N1,D2,Routes");

  // The comment's fields are source, target, service, access, priority and protocol. A permitted
  // flow adds a forward and a return entry, hence 3.
  entries = SaveOneFlow(engine, "12", "Permit", 6);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0]->Notes(), "rule,N1,D2,12,Permit,0,6");
  const ACLEntry& forward = *entries[1];
  const ACLEntry& back = *entries[2];
  EXPECT_FALSE(forward.CommentOnly());
  EXPECT_EQ(forward.mAccess, ACLPermit);
  EXPECT_EQ(forward.mProtocol, 6);
  // The network end is stored by ID (N1 gives 1), the device end as an address. The service is on
  // the target going forward and on the source coming back.
  EXPECT_TRUE(forward.mSourceIsNetwork);
  EXPECT_EQ(forward.mSourceNetworkID, 1u);
  EXPECT_FALSE(forward.mTargetIsNetwork);
  EXPECT_TRUE(forward.mTargetIsService);
  EXPECT_EQ(forward.mTargetServiceID, 12u);
  EXPECT_FALSE(forward.mSourceIsService);
  EXPECT_TRUE(back.mTargetIsNetwork);
  EXPECT_EQ(back.mTargetNetworkID, 1u);
  EXPECT_EQ(back.mSourceCIDR, forward.mTargetCIDR);
  EXPECT_EQ(0, memcmp(&back.mSource, &forward.mTarget, sizeof back.mSource));
  EXPECT_TRUE(back.mSourceIsService);
  EXPECT_EQ(back.mSourceServiceID, 12u);

  entries = SaveOneFlow(engine, "12", "Deny", 17);
  ASSERT_EQ(entries.size(), 2u);  // a denied flow has no return entry
  EXPECT_EQ(entries[1]->mAccess, ACLDeny);
  EXPECT_EQ(entries[1]->mProtocol, 17);

  entries = SaveOneFlow(engine, "12", "Allow", 6);
  ASSERT_EQ(entries.size(), 1u);  // an access text that does not parse keeps only the comment
}

// The digits after "ICMPv4" or "ICMPv6" are the type, so "ICMPv48-0" is ICMPv4 type 8, code 0. The
// key sets protocol 1 or 58 in place of the drawn 6. In these cases 300 and 999 become 255, while
// 65535 is kept.
TEST(GraphicalRules, IcmpKeysGiveTypeAndCodeAndNoReturnEntry) {
  struct Case {
    const char* key;
    size_t entries;
    int protocol, type, code;
  } cases[] = {
      {"ICMPv48-0", 2, 1, 8, 0},
      {"ICMPv4300-999", 2, 1, 255, 255},
      {"ICMPv465535-3", 2, 1, 65535, 65535},
      {"ICMPv43-65535", 2, 1, 3, 65535},
      {"ICMPv6128-0", 2, 58, 128, 0},
      {"ICMPv48", 1, 0, 0, 0},  // no "-": only the comment
      {"icmpv48-0", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    OpenEngine engine;
    auto entries = SaveOneFlow(engine, c.key, "Permit", 6);
    ASSERT_EQ(entries.size(), c.entries) << c.key;
    // A rejected key leaves only the comment, so entries[1] would be out of range.
    if (c.entries < 2) continue;
    EXPECT_EQ(entries[1]->mProtocol, c.protocol) << c.key;
    EXPECT_EQ(entries[1]->mICMPType, c.type) << c.key;
    EXPECT_EQ(entries[1]->mICMPCode, c.code) << c.key;
  }
}

TEST(GraphicalRules, HigherPriorityFlowsComeFirstAndUnparsableAddressesDropEntries) {
  OpenEngine engine;
  engine.LoadSmallScene();
  GImageSprite* n1 = engine.FindIcon("N1");
  GImageSprite* n3 = engine.FindIcon("N3");
  GImageSprite* d2 = engine.FindIcon("D2");
  // The lower priority is pushed first, so insertion order alone cannot produce the expected
  // result.
  engine.PushLine(new GLineSprite(n1, n3, "12", "Permit", "web", 5, 6));
  engine.PushLine(new GLineSprite(n3, n1, "13", "Deny", "mail", 9, 6));
  engine.Save();
  auto entries = Entries(engine.mList);
  // The denial takes places 0 and 1 (comment, entry); the permission takes 2 to 4 (comment,
  // forward, return).
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_STREQ(entries[0]->Notes(), "rule,N3,N1,13,Deny,9,6");
  EXPECT_STREQ(entries[2]->Notes(), "rule,N1,N3,12,Permit,5,6");
  // Positions go to the coordinates.
  EXPECT_STREQ(engine.mCoords.GetConfigValue("DX2", ""), "0.750000");
  EXPECT_STREQ(engine.mCoords.GetConfigValue("NY3", ""), "0.250000");

  engine.mDevices.assign(3, 0, "bad address");
  // Reload rebuilds flows from this list, so clearing it keeps the two earlier flows out of the
  // final count.
  engine.mList.clear();
  engine.Reload();
  // Icons are looked up again after Reload rather than reusing pointers obtained before it.
  d2 = engine.FindIcon("D2");
  engine.PushLine(new GLineSprite(engine.FindIcon("N1"), d2, "12", "Permit", "web", 0, 6));
  engine.Save();
  EXPECT_EQ(Entries(engine.mList).size(), 1u);
}

TEST(GraphicalRules, ReloadRebuildsFlowsFromTheirComments) {
  OpenEngine engine;
  engine.LoadSmallScene();
  const char* comments[] = {
      "rule,N1,D2,12,permit,5,17",  // kept, access written back as "Permit"
      "rule,N1,D9,12,Permit,0,6",   // device 9 is gone
      "rule,N1,D2,99,Permit,0,6",   // no service 99
      "rule,N1,D2,13,Allow,0,6",    // no such access
      "rule,D2,N3,Routes",
      "note,N1,D2,12,Permit,0,6",   // not a rule
      "rule,N1,D2,ICMPv48-0,Permit,0,1",  // ICMP flows do not come back
  };
  engine.mList.clear();
  for (const char* text : comments) {
    ACLEntry* entry = new ACLEntry;
    entry->SetCommentOnly(true);
    entry->SetNotes(text);
    engine.mList.Push(entry);
  }
  ACLEntry* generated = new ACLEntry;  // generated entries are ignored
  engine.mList.Push(generated);
  engine.Reload();
  // Only the first comment and the route survive.
  ASSERT_EQ(engine.LineCount(), 2u);
  const GLineSprite* flow = engine.FindLineSprite(engine.FindIcon("N1"), engine.FindIcon("D2"), "12");
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->GetAccess(), "Permit");
  EXPECT_EQ(flow->GetPriority(), 5);
  EXPECT_EQ(flow->GetProto(), 17);
  // The name is not in the comment; it comes from looking up service 12.
  EXPECT_EQ(flow->GetName(), "web");
  // The comment runs from D2 to N3 but the lookup names N3 first, so the pair matches in either
  // direction.
  const GLineSprite* route = engine.FindLineSprite(engine.FindIcon("N3"), engine.FindIcon("D2"), "Routes");
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetName(), "");
  EXPECT_EQ(engine.LookupServiceName("99"), "");

  engine.Save();  // the skipped comments are gone
  std::vector<std::string> saved;
  // The kept flow also generates entries, so only comments are collected for the count.
  for (const ACLEntry* entry : Entries(engine.mList))
    if (entry->CommentOnly()) saved.push_back(entry->Notes());
  EXPECT_EQ(saved.size(), 2u);
  for (const std::string& text : saved) EXPECT_EQ(text.find("D9"), std::string::npos);
}

}  // namespace
