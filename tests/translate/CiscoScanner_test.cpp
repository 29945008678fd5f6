#include "translate/CiscoScanner.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpStringTable.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

std::string Rows(const cpStringTable& table) {
  std::string out;
  for (uint32_t row = 0; row < table.Height(); ++row) {
    cpStringArray cells;
    table.GetRow(cells, row);
    out += (out.empty() ? "" : ";") + Joined(cells);
  }
  return out;
}

struct ScanCase {
  const char* config;
  bool found;
  const char* lists;
  const char* networks;
  const char* services;
  const char* bindings;
};

const ScanCase kScans[] = {
    {"interface Gi0/1\n description x\ninterface Gi0/2\n", true, "", "", "", "Gi0/1,,,0;Gi0/2,,,0"},
    // Each family that binds a list on an interface gives a row of its own.
    {"interface Gi0/1\n ip access-group WEB in\n ipv6 traffic-filter V6OUT out\n", true, "", "", "",
     "Gi0/1,WEB,,0;Gi0/1,,V6OUT,1"},
    {"interface Gi0/1\n ipv6 traffic-filter V6IN in\n ip access-group OUT out\n", true, "", "", "",
     "Gi0/1,,OUT,0;Gi0/1,V6IN,,1"},
    {"interface Gi0/1\n ip access-group V4IN in\n ipv6 traffic-filter V6IN in\ninterface Gi0/2\n"
     " ipv6 traffic-filter V6 in\n ipv6 traffic-filter V6 out\n",
     true, "", "", "", "Gi0/1,V4IN,,0;Gi0/1,V6IN,,1;Gi0/2,V6,V6,1"},
    {"access-list 110 permit ip any any\naccess-list 10 permit any\naccess-list 110 deny ip any any\n"
     "ip access-list extended WEB\n permit ip any any\nip access-list standard MGMT\n permit any\n"
     "ipv6 access-list V6\n permit ipv6 any any\nip access-list resequence WEB 10 10\n",
     true, "10,110,MGMT,V6,WEB", "", "", ""},
    {"object-group network A\nobject-group service S tcp\nobject-group network A\nNetwork object group L\n"
     "Service object group P\nobject-group protocol X\n",
     true, "", "A,A,L", "S,P", ""},
    // The Catalyst 6500 group commands.
    {"object-group ip address HOSTS\n host 10.1.1.1\nobject-group ip port WEB\n eq 80\n", true, "", "HOSTS", "WEB",
     ""},
    {"hostname router\nbanner motd ^C hello ^C\n", false, "", "", "", ""},
    // A list of remarks alone holds no rule and is not offered.
    {"access-list NOTES remark one\naccess-list NOTES extended remark two\naccess-list 10 remark x\n"
     "access-list 10 permit any\n",
     true, "10", "", "", ""},
    // Lines that repeat the list named last, beside names it begins and remark-only lists.
    {"access-list L1 extended permit ip any any\naccess-list L1\textended deny ip any any\naccess-list L1 remark r\n"
     "access-list L10 remark only\naccess-list L1 extended permit tcp any any\naccess-list L10x extended permit ip any "
     "any\naccess-list L1\n",
     true, "L1,L10x", "", "", ""},
    // A firewall binds by global lines that name the interface, not inside its block, and by the name
    // "nameif" gives the interface, which its row takes.
    {"interface GigabitEthernet0/0\n nameif outside\ninterface GigabitEthernet0/1\n nameif inside\n"
     "access-list OUTSIDE_IN extended permit tcp any any eq 443\naccess-list INSIDE_OUT extended permit ip any any\n"
     "access-group OUTSIDE_IN in interface outside\naccess-group INSIDE_OUT out interface inside\n"
     "access-group INSIDE_IN in interface inside\naccess-group GLOBAL global\n",
     true, "INSIDE_OUT,OUTSIDE_IN", "", "",
     "outside,OUTSIDE_IN,,0;inside,INSIDE_IN,INSIDE_OUT,0"},
    // PIX 6 names its interfaces by global lines; a binding of an interface without a block gets a row.
    {"interface ethernet0 auto\ninterface ethernet1 auto\nnameif ethernet0 outside security0\n"
     "nameif ethernet1 inside security100\naccess-list 101 permit ip any any\n"
     "access-group 101 in interface outside\naccess-group 101 in interface dmz\n",
     true, "101", "", "", "outside,101,,0;inside,,,0;dmz,101,,0"},
    // Commands behind blanks or tabs are read as flush-left ones; entries between them are passed over.
    {" \tip access-list extended IND\n permit ip any any\n\tinterface Gi0/3\n  ip access-group IND in\n"
     "\t access-list 20 permit any\n",
     true, "20,IND", "", "", "Gi0/3,IND,,0"},
    // Without list lines or module markers nothing is found.
    {"permit ip any any\ndeny ip any any\n", false, "", "", "", ""},
};

TEST(ScanCiscoAccessLists, FindsListsGroupsAndBindings) {
  for (const ScanCase& c : kScans) {
    SCOPED_TRACE(c.config);
    cpStringArray lists, networks, services;
    cpStringTable bindings;
    lists.PushCopy("stale");
    EXPECT_EQ(ScanCiscoAccessLists(lists, networks, services, bindings, Lines(c.config)), c.found);
    EXPECT_EQ(Joined(lists), c.lists);
    EXPECT_EQ(Joined(networks), c.networks);
    EXPECT_EQ(Joined(services), c.services);
    EXPECT_EQ(bindings.Width(), 4u);
    EXPECT_EQ(Rows(bindings), c.bindings);
  }
}

TEST(ScanCiscoAccessLists, ModuleListingIsTheListWithoutAName) {
  cpStringArray lists;
  ASSERT_TRUE(ScanCiscoAccessLists(lists, Lines("! %%%% Module web\nhostname r1\n")));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_STREQ(lists[0], "");
  EXPECT_TRUE(ScanCiscoAccessLists(lists, Lines("interface Gi0/1\n")));
  EXPECT_TRUE(lists.empty());
  EXPECT_FALSE(ScanCiscoAccessLists(lists, Lines("hostname r1\n")));
}

TEST(RemoveAccessListFromIOSConfig, DropsOnlyTheNamedList) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"WEB",
       "hostname r1,access-list 10 permit any,ip access-list extended WEB2, permit ip any any,!,interface Gi0/1,"
       " ip access-group WEB in,ipv6 access-list V6, permit ipv6 any any,access-list 10 deny any"},
      {"10",
       "hostname r1,ip access-list extended WEB, permit tcp any any eq 80, deny ip any any,ip access-list extended "
       "WEB2, permit ip any any,!,interface Gi0/1, ip access-group WEB in,ipv6 access-list V6, permit ipv6 any any"},
      {"V6",
       "hostname r1,access-list 10 permit any,ip access-list extended WEB, permit tcp any any eq 80, deny ip any any,"
       "ip access-list extended WEB2, permit ip any any,!,interface Gi0/1, ip access-group WEB in,access-list 10 deny "
       "any"},
  };
  cpStringArray config = Lines(
      "hostname r1\n"
      "access-list 10 permit any\n"
      "ip access-list extended WEB\n"
      " permit tcp any any eq 80\n"
      " deny ip any any\n"
      "ip access-list extended WEB2\n"
      " permit ip any any\n"
      "!\n"
      "interface Gi0/1\n"
      " ip access-group WEB in\n"
      "ipv6 access-list V6\n"
      " permit ipv6 any any\n"
      "access-list 10 deny any");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cpStringArray out;
    EXPECT_TRUE(RemoveAccessListFromIOSConfig(config, c.name, out));
    EXPECT_EQ(Joined(out), c.expected);
  }
}

// A list applied to every interface at once is named apart from the rows.
TEST(ScanCiscoAccessLists, NamesListsAppliedGlobally) {
  cpStringArray lists;
  ScanCiscoGlobalBindings(lists, Lines("access-group IN in interface outside\naccess-group ALL global\n"
                                       " access-group NOT global\naccess-group ALSO global extra\n"));
  EXPECT_EQ(TextLines({"ALL"}), ToLines(lists));
}

}  // namespace
