/*
 * Checks, on configuration lines written inline, the helpers that prepare Cisco commands and read
 * what a device shows. Most tests run a table of cases through one call and compare with EXPECT,
 * so a failing case is reported and the remaining cases still run. Several helpers answer through
 * an output parameter, which the tests fill beforehand to see whether it is overwritten or left
 * alone. The leftover tests depend on call order: Find collects the names before Answered and
 * Removes are asked about them.
 */
#include "devices/CiscoHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "devices/DeviceSession.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

TEST(CiscoHelpers, AddCREndsEveryLineWithCRLFAndTheCommandWithCR) {
  // The inputs mix line ends on purpose: an inner CRLF must not be doubled, while a lone CR or LF
  // becomes CRLF. kPipelineFlag and the "20" after it must come through untouched, and "x" shows
  // that the exemption ends after that one element.
  cpStringArray commands = Array({"a\r\nb", "a\rb", "plain", "enable\nsecret", kPipelineFlag, "20", "x"});
  AddCR(commands);
  EXPECT_EQ(Texts(commands), (std::vector<std::string>{"a\r\nb\r", "a\r\nb\r", "plain\r", "enable\r\nsecret\r",
                                                       kPipelineFlag, "20", "x\r"}));
  // An empty array stays empty: no element is made up just to carry a CR.
  cpStringArray none;
  AddCR(none);
  EXPECT_TRUE(none.empty());
}

// The name is compared as plain text, not as a pattern: as a regular expression "a.b" would match
// axb and "a+b" would match aab, and both must be refused.
TEST(CiscoHelpers, AppliedFilterMatchesBindingsOfTheNameLiterally) {
  const struct {
    const char* name;
    const char* line;
    bool bound;
  } cases[] = {
      {"ACL1", " ip access-group ACL1 in", true},
      {"ACL1", "ip access-group ACL1 out", true},
      {"ACL1", "   ipv6 traffic-filter ACL1 out", true},
      // Whole names only: a longer name that begins with it is another list.
      {"ACL1", " ip access-group ACL10 in", false},
      {"ACL1", " ip access-group ACL1_staged in", false},
      {"ACL1", " ip access-group ACL1", true},
      {"ACL1", " ip access-group ACL2 in", false},
      {"ACL1", "interface ACL1", false},
      {"ACL1", " description ip access-group ACL1", false},
      {"a.b", " ip access-group a.b in", true},
      {"a.b", " ip access-group axb in", false},
      {"a+b", " ip access-group a+b in", true},
      {"a+b", " ip access-group aab in", false},
  };
  for (const auto& test : cases) {
    // A marker that no case expects as an interface name, so an untouched output can be told from
    // a written one.
    std::string boundAt = "unset";
    // The IPv6 keyword comes from the caller, and the ipv6 traffic-filter case matches through it.
    // The interface line put first gives each matching line a block to be named by.
    EXPECT_EQ(CiscoAppliedFilter(Array({"interface Vlan1", test.line}), test.name, "ipv6 traffic-filter", &boundAt),
              test.bound)
        << test.name << " in '" << test.line << "'";
    // Without a match the output keeps its old value, so a caller must look at the returned bool
    // before using the name.
    EXPECT_EQ(boundAt, test.bound ? "Vlan1" : "unset") << test.line;
  }
  // The block that binds it is named, the first of several; one outside any block is not.
  std::string boundAt;
  // Gi0/1 binds only ACL2 and is passed over, Gi0/2 is the first to bind ACL1, and Gi0/3 comes too
  // late. The extra spaces in the Gi0/2 header must not end up in the name.
  EXPECT_TRUE(CiscoAppliedFilter(Array({"interface Gi0/1", " ip access-group ACL2 in", "interface  Gi0/2 ",
                                        " ip access-group ACL1 in", "interface Gi0/3", " ip access-group ACL1 out"}),
                                 "ACL1", "ipv6 traffic-filter", &boundAt));
  EXPECT_EQ(boundAt, "Gi0/2");
  // boundAt still holds Gi0/2 from the call before, so this also shows that a match outside a
  // block overwrites the old name.
  EXPECT_TRUE(CiscoAppliedFilter(Array({" ip access-group ACL1 in"}), "ACL1", "ipv6 traffic-filter", &boundAt));
  EXPECT_EQ(boundAt, "");
}

// The binding that stops a run is one the run would not replace: the
// target's own bindings (interface Gi0/1 inbound here) are passed over.
TEST(CiscoHelpers, OtherBindingPassesOverTheTargetsOwn) {
  // The interface is in lower case and the binding has no leading space, unlike the configuration
  // lines below, so the target's own binding must be recognised despite case and indentation.
  const cpStringArray interfaces = Array({"gi0/1"}), own = Array({"ip access-group ACL1 in"});
  const struct {
    const char* name;
    std::vector<std::string> config;
    // The form depends on where the binding stands: the bare name for another interface, the name
    // with the line in brackets for the target's own interface, and the line alone outside a
    // block. Names keep the configuration's spelling, Gi0/1 and not gi0/1.
    const char* other;
  } cases[] = {
      {"only the own", {"interface Gi0/1", " ip access-group ACL1 in"}, ""},
      {"another interface after the own", {"interface Gi0/1", " ip access-group ACL1 in", "interface  Gi0/2 ",
                                           " ip access-group ACL1 in"}, "Gi0/2"},
      {"the own interface, other direction", {"interface Gi0/1", " ip access-group ACL1 in", " ip access-group ACL1 out"},
       "Gi0/1 (ip access-group ACL1 out)"},
      {"the own interface, other family", {"interface Gi0/1", " ipv6 traffic-filter ACL1 in"},
       "Gi0/1 (ipv6 traffic-filter ACL1 in)"},
      {"outside any interface", {" ip access-group ACL1 in"}, "ip access-group ACL1 in"},
      {"a longer name", {"interface Gi0/2", " ip access-group ACL1_hold in"}, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(CiscoOtherBinding(Array(test.config), "ACL1", "ipv6 traffic-filter", interfaces, own), test.other);
  }
}

// A list under a free name of the target's names is left over only where
// the device defines it and nothing else it shows names it; the list
// deployed last is the run's own to remove.
TEST(CiscoHelpers, LeftoverFreeListsAreThoseNothingNames) {
  const struct {
    const char* name;
    std::vector<std::string> shown;
    // Names come back without the quotes the device may show around them.
    std::vector<std::string> leftover;
  } cases[] = {
      {"router definitions, bound nowhere",
       {"ip access-list extended edge_a_hold", "ipv6 access-list edge_b_hold9", "interface Gi0/0",
        " ip access-group edge_a in"},
       {"edge_a_hold", "edge_b_hold9"}},
      {"bound on an interface", {"ip access-list extended edge_a_hold", "interface Gi0/1", " ip access-group edge_a_hold in"},
       {}},
      {"named by a line outside the bindings",
       {"ip access-list standard edge_a_hold2", "line vty 0 4", " access-class edge_a_hold2 in"}, {}},
      {"firewall entries, one bound", {"access-list edge_a_hold2 extended permit ip any any",
        "access-list edge_a_hold3 remark kept", "access-group edge_a_hold3 in interface outside"},
       {"edge_a_hold2"}},
      {"named by a crypto map", {"access-list edge_b_hold permit ip any any",
        "crypto map outside_map 10 match address edge_b_hold"}, {}},
      {"quoted", {"access-list \"edge_a_hold\" extended permit ip any any"}, {"edge_a_hold"}},
      // Names a switch-over never makes, or another target's.
      {"not a free name of the target",
       {"ip access-list extended edge_a_hold10", "ip access-list extended edge_a_holder",
        "ip access-list extended edge_c_hold", "ip access-list extended edge_a_hold1"},
       {}},
      {"the list deployed last", {"ip access-list extended edge_b_hold2"}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new object for each case, so that names found in one cannot show up in the next.
    LeftoverFreeLists leftovers;
    // edge_b_hold2 is a free name of edge_b and would count as left over, but as the list deployed
    // last it is excluded.
    leftovers.Find(Array(test.shown), Array({"edge_a", "edge_b"}), "edge_b_hold2");
    EXPECT_EQ(Texts(leftovers.Names()), test.leftover);
  }
}

// The names a run binds for a while in place of its own: the staging name
// and the free names it may take, no other.
TEST(CiscoHelpers, TemporaryListNamesAreTheStagingAndFreeNamesOfTheOwnName) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"edge_staged", true}, {"edge_hold", true},   {"edge_hold2", true},  {"edge_hold9", true},
      {"edge", false},       {"edge_hold1", false}, {"edge_hold10", false}, {"other_staged", false},
      {"edge_b_hold", false}, {"", false},
  };
  // The suffix must follow the own name directly: edge_b_hold begins with edge, but what remains
  // is _b_hold, so it belongs to another list.
  for (const auto& c : cases) EXPECT_EQ(c.temporary, IsTemporaryListName(c.name, "edge")) << c.name;
}

// The log says each removal the device answered, once: a switch-over may
// take the name again.
TEST(CiscoHelpers, LeftoverRemovalIsLoggedOnceAnswered) {
  LeftoverFreeLists leftovers;
  leftovers.Find(Array({"access-list edge_a_hold permit ip any any", "access-list edge_a_hold2 permit ip any any"}),
                 Array({"edge_a"}), "");
  // Builds the removal command for a name, so Answered can tell which list a sent line removes
  // without knowing the device's syntax itself.
  auto removal = [](const std::string& name) { return "no access-list " + name; };
  cpStringArray log;
  // Four lines give two log entries: the permit line removes nothing, the removal of edge_a_hold2
  // counts despite its CRLF, and the second removal of edge_a_hold is no longer news. The log
  // follows the order of the answers, not the order in which Find saw the lists.
  for (const char* sent : {"access-list edge_a permit ip any any", "no access-list edge_a_hold2\r\n",
                           "no access-list edge_a_hold", "no access-list edge_a_hold"})
    leftovers.Answered(sent, removal, log);
  EXPECT_EQ(Texts(log),
            (std::vector<std::string>{
                "Removed the list edge_a_hold2, which an earlier run left on the device bound nowhere.",
                "Removed the list edge_a_hold, which an earlier run left on the device bound nowhere."}));
  // Once its removal is answered, the name is no longer one this object removes.
  EXPECT_FALSE(leftovers.Removes("edge_a_hold"));
}

TEST(CiscoHelpers, InterfaceAppliedListReadsTheBindingUnderTheInterface) {
  // One interface carries five bindings that differ in direction or keyword, so a lookup that
  // ignores either would return the wrong list. The double space in the header checks that runs of
  // spaces do not matter.
  cpStringArray config = Array({"interface Vlan  10", " ip access-group web in", " ip access-group out_list out",
                                " ipv6 traffic-filter v6web in", " ipv6 access-group f10v6 in", " access-group plain in",
                                "interface Vlan11",
                                " ip access-group other in"});
  const struct {
    const char* iface;
    // With plain set, the binding is the access-group line without a leading ip.
    bool outbound, plain;
    // Null asks for an IPv4 or plain binding; otherwise this is the exact keyword, since the same
    // interface may carry both IPv6 forms.
    const char* ipv6Keyword;
    const char* list;
  } cases[] = {
      {"vlan 10", false, false, nullptr, "web"},
      {"VLAN   10 ", true, false, nullptr, "out_list"},
      {"vlan 10", false, false, "ipv6 traffic-filter", "v6web"},
      {"vlan 10", false, false, "ipv6 access-group", "f10v6"},
      {"vlan 10", false, true, nullptr, "plain"},
      {"vlan 10", true, false, "ipv6 traffic-filter", ""},
      {"vlan11", false, false, nullptr, "other"},
      {"vlan 12", false, false, nullptr, ""},
  };
  for (const auto& test : cases) {
    // The old value must go even when nothing is bound, or a caller would take a stale name for
    // the current list.
    std::string name = "stale";
    // True does not mean that a list was found: vlan 12 is not in the configuration and still
    // gives true. Whether a list is bound shows in the name.
    EXPECT_TRUE(CiscoInterfaceAppliedList(config, test.iface, test.outbound, test.plain, test.ipv6Keyword, name));
    EXPECT_EQ(name, test.list) << test.iface << (test.outbound ? " out" : " in");
  }
}

TEST(CiscoHelpers, LocalAddressIsTheSettingOrKeptOnceFound) {
  // The spaces around the address must be trimmed before it is used.
  gConfig.SetConfigValue("transferServerAddress", " 192.0.2.7 ");
  std::string address;
  ASSERT_TRUE(GetLocalAddress(address));
  EXPECT_EQ(address, "192.0.2.7");
  // The setting changes while address is already filled, to show that a filled string is not
  // looked up again.
  gConfig.SetConfigValue("transferServerAddress", "198.51.100.1");
  ASSERT_TRUE(GetLocalAddress(address));
  EXPECT_EQ(address, "192.0.2.7") << "the first answer is kept";
  // The kept answer lives in the caller's string, not in the function, so an empty string gets the
  // new setting.
  std::string fresh;
  ASSERT_TRUE(GetLocalAddress(fresh));
  EXPECT_EQ(fresh, "198.51.100.1");
  // gConfig outlives this test, so the address must not stay for tests that run later in the same
  // process.
  gConfig.SetConfigValue("transferServerAddress", "");
}

TEST(CiscoHelpers, ObjectGroupRemovalsCoverMembersTheNewListDropped) {
  // Defines the groups hosts and WEB; members the device holds beyond these are to be removed, and
  // the group others, absent here, is left alone.
  const std::vector<std::string> newCommands = {
      "object-group network hosts", " host 10.1.1.1", " 10.2.0.0 255.255.0.0", "exit",
      "object-group service WEB", " tcp eq 80", "exit",
      "ip access-list extended web", " permit tcp object-group hosts any eq 80"};
  const struct {
    const char* name;
    const char* device;
    // These select the syntax: asa closes a group with quit and adds tcp-udp to the service
    // header, catalyst uses the ip address and ip port headers, and with neither set the block
    // ends in exit.
    bool asa, catalyst;
    std::vector<std::string> out;
  } cases[] = {
      {"members kept", "Network object group hosts\n host 10.1.1.1\n 10.2.0.0 255.255.0.0\n", false, false, {}},
      {"host removed",
       "Network object group hosts\n host 10.1.1.1\n host 10.1.1.9\n",
       false,
       false,
       {"object-group network hosts", "no host 10.1.1.9", "exit"}},
      {"catalyst header", "IP address object group hosts\n host 10.1.1.9\n", false, true,
       {"object-group ip address hosts", "no host 10.1.1.9", "exit"}},
      {"a port the list dropped", "Service object group WEB\n tcp eq 80\n tcp eq 8080\n", false, false,
       {"object-group service WEB", "no tcp eq 8080", "exit"}},
      // The same port of other protocols, or as a source port, would still let
      // traffic through that the new group does not.
      {"the port with other protocols or as a source port",
       "Service object group WEB\n tcp eq 80\n tcp-udp eq 80\n udp eq 80\n tcp source eq 80\n", false, false,
       {"object-group service WEB", "no tcp-udp eq 80", "no udp eq 80", "no tcp source eq 80", "exit"}},
      // Members for everything: in the keyword form, as ASA configurations list them.
      {"any always goes", "object-group network hosts\n network-object any\n network-object host 10.1.1.1\n", true,
       false, {"object-group network hosts", "no network-object any", "quit"}},
      {"all ports always go", "object-group service WEB\n port-object eq 80\n port-object range 0 65535\n", true,
       false, {"object-group service WEB tcp-udp", "no port-object range 0 65535", "quit"}},
      {"ASA form", "Service object group WEB\n tcp eq 8080\n", true, false,
       {"object-group service WEB tcp-udp", "no tcp eq 8080", "quit"}},
      {"catalyst port header", "Protocol port object group WEB\n tcp eq 8080\n", false, true,
       {"object-group ip port WEB", "no tcp eq 8080", "exit"}},
      {"groups the list does not define stay", "Network object group others\n host 10.7.7.7\n", false, false, {}},
  };
  for (const auto& test : cases) {
    // The entry already there shows that removals are appended and that earlier commands survive.
    cpStringArray out = Array({"before"});
    // Nothing to remove is a success too: the call returns true and adds no group header.
    EXPECT_TRUE(ObjectGroupsNoCommands(out, test.device, Array(newCommands), test.asa, test.catalyst));
    std::vector<std::string> expected = {"before"};
    expected.insert(expected.end(), test.out.begin(), test.out.end());
    EXPECT_EQ(Texts(out), expected) << test.name;
  }
}

}  // namespace
