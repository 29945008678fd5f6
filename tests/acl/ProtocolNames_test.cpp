/*
 * Checks the text forms of protocols and ICMP messages in both directions. The readers report
 * success in their return value and write the result through a pointer or reference, so the tests
 * look at that result only after a success. Reading and writing protocols are also checked against
 * each other over all 256 numbers.
 */
#include "acl/ProtocolNames.h"

#include <gtest/gtest.h>

#include <string>

// Case, spaces and a leading equals sign do not matter. A number may be followed by a name in
// brackets, but a name followed by a number is refused.
TEST(ProtocolNames, ReadsNamesNumbersAndAliases) {
  struct Case {
    const char* text;
    bool ok;
    int protocol;
  } cases[] = {
      {"tcp", true, 6},      {" = TCP", true, 6},  {"6", true, 6},         {"6 (tcp)", true, 6},
      {"= tcp", true, 6},    {"ip", true, 0},      {"Any", true, 0},       {"ah", true, 51},
      {"39", true, 39},      {"ddp", true, 37},    {"0006", true, 6},      {"icmpv6", true, 58},
      {"255", true, 255},    {"256", false, 0},    {"tcp (6)", false, 0},  {"", false, 0},
      {"99999999999", false, 0}, {"55", true, 55}, {"ospfigp", true, 89},  {"bogus", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a reader that returns true without writing its result is caught.
    unsigned char protocol = 99;
    EXPECT_EQ(c.ok, ACLTextToDeployProtocol(c.text, protocol)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.protocol, protocol) << c.text;
    }
  }
}

TEST(ProtocolNames, WritesNames) {
  EXPECT_STREQ("ddp", ACLDeployProtocolToText(39));
  EXPECT_STREQ("200", ACLDeployProtocolToText(200));
  EXPECT_STREQ("ip", ACLDeployProtocolToText(0));
  EXPECT_STREQ("raw", ACLDeployProtocolToText(255));
  // Every name reads back as its own number, except the second "ddp".
  for (int i = 0; i < 256; ++i) {
    unsigned char protocol;
    // This must be an ASSERT: protocol has no initial value, and the next check reads it.
    ASSERT_TRUE(ACLTextToDeployProtocol(ACLDeployProtocolToText(i), protocol)) << i;
    EXPECT_EQ(i == 39 ? 37 : i, protocol);
  }
}

TEST(ProtocolNames, ICMPMessageLookups) {
  unsigned short type = 0, code = 0;
  EXPECT_TRUE(GetICMPMsgID(false, "ECHO", &type, &code));
  EXPECT_EQ(8, type);
  // The name alone fixes only the type, so the code comes back as the wildcard.
  EXPECT_EQ(kICMPSplat, code);
  // The code pointer may be null when the caller wants only the type.
  EXPECT_TRUE(GetICMPMsgID(true, "nd-ns", &type, nullptr));
  EXPECT_EQ(135, type);
  EXPECT_TRUE(GetICMPMsgID(true, "*/*", &type, &code));
  EXPECT_EQ(kICMPSplat, type);
  EXPECT_FALSE(GetICMPMsgID(false, "8/0", &type, &code));
  EXPECT_FALSE(GetICMPMsgID(false, "nd-ns", &type, &code));

  int rows4 = 0, rows6 = 0;
  // A row with a null name ends each table. The counts below are exact, so adding or removing a
  // row means changing them too.
  for (const ICMPMsgEntry* row = GetNamedICMPCombinations(false); row->name; ++row) ++rows4;
  for (const ICMPMsgEntry* row = GetNamedICMPCombinations(true); row->name; ++row) ++rows6;
  EXPECT_EQ(60, rows4);
  EXPECT_EQ(45, rows6);
}

TEST(ProtocolNames, ICMPDisplayStrings) {
  struct Case {
    bool v6;
    unsigned short type, code;
    const char* text;
  } cases[] = {
      {false, 3, 4, "packet-too-big"},  {false, 3, 99, "3/99"},
      {true, 130, kICMPSplat, "multicast-listener-query"},
      {false, kICMPSplat, kICMPSplat, "*/*"}, {false, kICMPSplat, 2, "*/2"},
      {false, 200, kICMPSplat, "200/*"},     {false, 0, kICMPSplat, "echo-reply"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, GetICMPDisplayString(c.v6, c.type, c.code));
  }
  // Where the display string falls back to 3/99, the plain name lookup returns null.
  EXPECT_EQ(nullptr, GetICMPName(false, 3, 99));
}

TEST(ProtocolNames, ProtoOptionNamesTheNumberUnlessItHasNoName) {
  // The name follows the low eight bits while the brackets show the full number: 262 - 256 = 6
  // gives "tcp (262)", and -1 becomes 255, "raw (-1)". The brackets are dropped only when both
  // parts would read the same, as for 200; 456 still gives "200 (456)".
  const struct {
    int protocol;
    const char* text;
  } cases[] = {{6, "tcp (6)"}, {0, "ip (0)"}, {200, "200"}, {255, "raw (255)"}, {262, "tcp (262)"},
               {58, "icmpv6 (58)"}, {456, "200 (456)"}, {-1, "raw (-1)"}};
  for (const auto& c : cases) EXPECT_EQ(c.text, std::string(ProtoOption(c.protocol))) << c.protocol;
}
