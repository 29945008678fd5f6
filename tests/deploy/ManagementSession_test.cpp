#include "deploy/ManagementSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "tests/acl/ACLTestUtil.h"

namespace {

// A list's rules as the host reads them, first match, against this system's
// session from 10.0.0.5 to the host 10.0.0.9 on port 22: the packets towards
// the host (new and established), and with outbound the host's answers.
TEST(ManagementSessionTest, TheFirstMatchingRuleDecidesForTheWholeSession) {
  const ACLEntry permitAll = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  const ACLEntry toSsh = Rule(ACLPermit, 6, "10.0.0.5", 32, "10.0.0.9", 32, 22, 22);
  const ACLEntry denySsh = Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22);
  ACLEntry denySomeClientPorts = Rule(ACLDeny, 6, "10.0.0.0", 24, "10.0.0.9", 32, 22, 22);
  denySomeClientPorts.mSourcePort1 = 1024;
  denySomeClientPorts.mSourcePort2 = 2000;
  ACLEntry permitSomeClientPorts = toSsh;
  permitSomeClientPorts.mSourcePort1 = 32768;
  ACLEntry established = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  established.mTCPEstablished = true;
  ACLEntry denyEstablished = established;
  denyEstablished.mAccess = ACLDeny;
  const ACLEntry web = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80);
  const ACLEntry comment = [] {
    ACLEntry line;
    line.SetCommentOnly(true);
    return line;
  }();
  const struct {
    const char* name;
    std::vector<ACLEntry> rules;
    bool inbound;  // the session kept on the host's INPUT chain
    bool both;     // and on both chains
  } cases[] = {
      {"everything permitted", {comment, permitAll}, true, true},
      {"nothing matches: the chain's policy drops", {web}, false, false},
      {"the session permitted, its answers not", {toSsh}, true, false},
      {"the session and established answers permitted", {toSsh, established}, true, true},
      {"a drop below the permit never matches first", {toSsh, denySsh, permitAll}, true, true},
      {"a drop above the permit matches first", {denySsh, permitAll}, false, false},
      {"a drop of some client ports above", {denySomeClientPorts, permitAll}, false, false},
      {"a permit of some client ports only", {permitSomeClientPorts}, false, false},
      // Once connected, the client's packets are established too.
      {"established packets dropped first", {denyEstablished, permitAll}, false, false},
  };
  ManagementSession session;
  session.system = Addr("10.0.0.5");
  session.host = Addr("10.0.0.9");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ACLList list;
    for (const ACLEntry& rule : test.rules) Add(list, rule);
    EXPECT_EQ(ListKeepsManagementSession(list, session, /*inbound=*/true, /*outbound=*/false), test.inbound);
    EXPECT_EQ(ListKeepsManagementSession(list, session, /*inbound=*/true, /*outbound=*/true), test.both);
    EXPECT_TRUE(ListKeepsManagementSession(list, session, /*inbound=*/false, /*outbound=*/false));
  }
}

TEST(ManagementSessionTest, TheSystemsAddressIsTheOneRoutingPicks) {
  ManagementSession session;
  ASSERT_TRUE(FindManagementSession("127.0.0.1", session));
  EXPECT_FALSE(session.ipv6);
  EXPECT_EQ(cpAddrToIPv4(session.system), 0x7f000001u);
  EXPECT_EQ(cpAddrToIPv4(session.host), 0x7f000001u);
  EXPECT_FALSE(FindManagementSession("no-such-host.invalid", session));
}

}  // namespace
