#include "translate/ACLImport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <string>
#include <string_view>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ACLListCSV.h"
#include "acl/AclXml.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpsStrings.h"
#include "tests/base/TempDir.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/XmlLibraryEnvironment.h"
#include "translate/CiscoParser.h"
#include "translate/IptablesGenerator.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

const ::testing::Environment* const gXmlLibrary = ::testing::AddGlobalTestEnvironment(new XmlLibraryEnvironment);

typedef std::vector<std::string> Names;

cpBuffer Text(const std::string& text) {
  cpBuffer buffer;
  buffer = text;
  return buffer;
}

Names Of(const cpStringArray& array) {
  Names names;
  for (unsigned int i = 0; i < array.size(); i++) names.push_back(array[i]);
  return names;
}

// A list of two rules whose first source carries host bits.
void SampleList(ACLList& list) {
  list.SetComment("edge-in");
  ACLEntry web = Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80);
  list.Push(new ACLEntry(&web));
  list.Push(new ACLEntry(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
}

const char kIptables[] =
    "*filter\n:INPUT DROP [0:0]\n-A INPUT -s 10.0.0.0/8 -p tcp -m tcp --dport 80 -j ACCEPT\n"
    "-A INPUT -j DROP\nCOMMIT\n";
const char kJunos[] =
    "firewall {\n"
    "    family inet {\n"
    "        filter edge-in {\n"
    "            term web {\n"
    "                from {\n"
    "                    source-address {\n"
    "                        10.1.2.3/8;\n"
    "                    }\n"
    "                    protocol tcp;\n"
    "                    destination-port 80;\n"
    "                }\n"
    "                then accept;\n"
    "            }\n"
    "            term rest {\n"
    "                then discard;\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "}\n";
const char kCisco[] =
    "hostname edge\n"
    "!\n"
    "object-group network servers\n"
    " network-object host 10.9.9.9\n"
    "!\n"
    "access-list edge-in extended permit tcp 10.1.2.3 255.0.0.0 any eq www\n"
    "access-list edge-in extended deny ip any any\n"
    "!\n";
const char kNetscreenConfig[] =
    "set address \"Untrust\" \"web\" 10.1.1.10 255.255.255.255\r\n"
    "set service \"tcp8080\" protocol tcp src-port 0-65535 dst-port 8080-8080\r\n"
    "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\" permit\r\n";

struct Sample {
  const char* name;
  std::string text;
  Names lists;
  const char* importName;
  std::vector<std::string> rules;
};

std::vector<Sample> Samples() {
  ACLList list;
  SampleList(list);
  cpBuffer binary;
  EXPECT_TRUE(list.WriteToBufferV7(binary, true));
  std::string csv;
  ConvertACLToCSV(csv, list);
  std::string xml;
  AclXml writer;
  EXPECT_TRUE(writer.Write(xml, list, -1, 0));
  std::vector<std::string> rules = Lines(list);
  return {
      {"binary", std::string(binary.c_str(), binary.length()), {""}, "whatever", rules},
      {"csv", csv, {""}, "", rules},
      {"iptables", kIptables, {"INPUT"}, "INPUT", rules},
      {"junos", kJunos, {"edge-in"}, "edge-in", {rules[0] + " (web)", rules[1] + " (rest)"}},
      {"cisco", kCisco, {"edge-in"}, "edge-in", rules},
      {"netscreen", kNetscreenConfig, {"\"Trust\" to \"Untrust\""}, "\"Trust\" to \"Untrust\"",
       {"Permit tcp Any to 10.1.1.10/32 port 8080"}},
      {"xml", xml, {"edge-in"}, "edge-in", rules},
      // PIX and ASA print each banner line as free words without a
      // delimiter: the lines after it are commands.
      {"asa, a banner line before the lists",
       "ASA Version 9.8(1)\nhostname fw\nbanner motd Authorized access only\n"
       "access-list outside_in extended permit tcp any host 10.1.1.1 eq 443\n"
       "access-list outside_in extended deny ip any any\n"
       "access-list ACL_MGMT extended permit tcp 10.0.0.0 255.0.0.0 any eq 22\n",
       {"ACL_MGMT", "outside_in"},
       "outside_in",
       {"Permit tcp Any to 10.1.1.1/32 port 443(https)", "Deny ip Any to Any"}},
      {"asa, a banner whose first letter comes back in a remark of the list",
       "ASA Version 9.8(1)\nbanner login Authorized access only\n"
       "access-list web extended deny ip host 192.0.2.9 any\n"
       "access-list web remark Allow https\n"
       "access-list web extended permit tcp any host 10.1.1.1 eq 443\n",
       {"web"},
       "web",
       {"Deny ip 192.0.2.9/32 to Any", " (Allow https)", "Permit tcp Any to 10.1.1.1/32 port 443(https)"}},
      {"pix, a banner line", "PIX Version 6.3(5)\nbanner exec Monitored system\n"
       "access-list inbound deny tcp any host 10.2.2.2 eq 23\naccess-list inbound permit ip any any\n",
       {"inbound"}, "inbound", {"Deny tcp Any to 10.2.2.2/32 port 23(telnet)", "Permit ip Any to Any"}},
  };
}

TEST(ACLImport, RecognisesEveryFormat) {
  for (const Sample& sample : Samples()) {
    ACLImport importer;
    cpBuffer text;
    ASSERT_TRUE(text.assign(sample.text.data(), static_cast<uint32_t>(sample.text.size())));
    ASSERT_TRUE(importer.Scan(text)) << sample.name;
    EXPECT_EQ(sample.lists, Of(importer.GetLists())) << sample.name;
    ACLList list;
    std::string error;
    EXPECT_TRUE(importer.ImportList(list, error, text, sample.importName, true, false, nullptr))
        << sample.name << ": " << error;
    EXPECT_EQ(sample.rules, Lines(list)) << sample.name << ": " << error;
  }
}

// A rule line opens with either form of the option; a rule set after the
// text's first NUL is not read.
TEST(ACLImport, TakesARuleSetByEitherOptionBeforeTheFirstNul) {
  const std::string appended = "*filter\n:INPUT DROP [0:0]\n--append INPUT -j DROP\nCOMMIT\n";
  const struct {
    const char* what;
    std::string text;
    Names lists;
  } cases[] = {
      {"short option", kIptables, {"INPUT"}},
      {"long option", appended, {"INPUT"}},
      {"short option after a NUL", std::string(kCisco) + '\0' + kIptables, {"edge-in"}},
      {"long option after a NUL", std::string(kCisco) + '\0' + appended, {"edge-in"}},
  };
  for (const auto& one : cases) {
    ACLImport importer;
    ASSERT_TRUE(importer.Scan(Text(one.text))) << one.what;
    EXPECT_EQ(one.lists, Of(importer.GetLists())) << one.what;
  }
}

// A reader that fails passes its reason on: the store reader's and the XML
// reader's (the second text of a row is imported after the first is scanned).
TEST(ACLImport, FailuresCarryTheReadersReason) {
  ACLList list;
  SampleList(list);
  cpBuffer binary;
  ASSERT_TRUE(list.WriteToBufferV7(binary, true));
  std::string store(binary.c_str(), binary.length());
  std::string corrupt = store;
  corrupt[corrupt.size() / 2] ^= 0x55;
  std::string xml;
  AclXml writer;
  ASSERT_TRUE(writer.Write(xml, list, -1, 0));
  struct Case {
    const char* what;
    std::string scanned, imported;
    const char* reason;
  } cases[] = {
      {"store with a bad checksum", corrupt, corrupt, "Cannot read the list store: the store's checksum does not match"},
      {"store cut short", store, store.substr(0, 40), "Cannot read the list store: "},
      {"XML cut short", xml, xml.substr(0, xml.size() / 2), "The XML text could not be read: "},
      {"XML without a list", xml, "<access-control-list><ID>5</ID></access-control-list>", "No ACL was found"},
  };
  for (const Case& c : cases) {
    ACLImport importer;
    ASSERT_TRUE(importer.Scan(Text(c.scanned))) << c.what;
    ACLList out;
    std::string error;
    EXPECT_FALSE(importer.ImportList(out, error, Text(c.imported), "edge-in", true, false, nullptr)) << c.what;
    EXPECT_EQ(0u, error.find(c.reason)) << c.what << ": " << error;
  }
}

// Texts that more than one family could take; the order of the tries decides.
// The Cisco parser keeps an address as written with its wildcard; the import
// clears the host bits.
TEST(ACLImport, ClearsHostBitsOfPlainAddresses) {
  cpBuffer text = Text("access-list 10 permit 10.1.2.3 0.255.255.255\n");
  ACLList direct;
  ASSERT_TRUE(ConvertCiscoToACL(direct, text, "10", nullptr, true));
  ASSERT_TRUE(EqualAddr(Addr("10.1.2.3"), direct.GetList()->mSource));

  ACLImport importer;
  ASSERT_TRUE(importer.Scan(text));
  ACLList list;
  std::string error;
  ASSERT_TRUE(importer.ImportList(list, error, text, "10", true, false, nullptr));
  EXPECT_EQ((std::vector<std::string>{"Permit ip 10.0.0.0/8 to Any"}), Lines(list));
}

TEST(ACLImport, AmbiguousTexts) {
  ACLList list;
  SampleList(list);
  std::string csv;
  ConvertACLToCSV(csv, list);
  struct Case {
    const char* name;
    std::string text;
    Names lists;
  } cases[] = {
      // The iptables reader would take this too: one foreign line beside two rules.
      {"CSV with iptables lines", csv + "-A INPUT -j ACCEPT\n-A INPUT -j DROP\n", {""}},
      // Short configurations have fewer foreign lines than the iptables reader
      // refuses, and no rules, so it still refuses them.
      {"short Cisco configuration", "access-list 10 permit any\n", {"10"}},
      {"one-line JUNOS filter", "firewall { filter f { term t { then accept; } } }", {"f"}},
      {"iptables text with JUNOS words in comments", "# firewall { filter f { } }\n-A INPUT -j ACCEPT\n",
       {"INPUT"}},
  };
  for (const Case& c : cases) {
    ACLImport importer;
    EXPECT_TRUE(importer.Scan(Text(c.text))) << c.name;
    EXPECT_EQ(c.lists, Of(importer.GetLists())) << c.name;
  }
}

// Comment lines belong to no chain: a text without a rule line is no rule
// set, and a chain the text never names is not offered for its comments.
TEST(ACLImport, NoListOfCommentsAlone) {
  ACLImport importer;
  EXPECT_FALSE(importer.Scan(Text("# saved by the tool\nset system host-name r1\n# end of the text\n")));
  ACLList list;
  list.SetComment("web");
  ACLEntry remark;
  remark.SetCommentOnly(true);
  remark.SetNotes("web servers");
  list.Push(new ACLEntry(&remark));
  list.Push(new ACLEntry(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80)));
  cpBuffer generated;
  ASSERT_TRUE(ConvertACLToIptables(generated, list, false, true, false));
  ASSERT_TRUE(importer.Scan(generated));
  EXPECT_EQ((Names{"INPUT"}), Of(importer.GetLists()));
}

// A text of nothing but unclosed comment marks is read in one pass by every
// family's scanner and offers nothing.
TEST(ACLImport, ManyOpenCommentMarksOfferNothing) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "/* ";
  ACLImport importer;
  EXPECT_FALSE(importer.Scan(Text(text)));
  EXPECT_TRUE(importer.GetLists().empty());
}

TEST(ACLImport, NamesSortWithoutRegardToCase) {
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(Text("ip access-list extended acl2\n permit ip any any\n"
                                 "ip access-list extended ACL1\n permit ip any any\n"
                                 "ip access-list extended b\n deny ip any any\n")));
  EXPECT_EQ((Names{"ACL1", "acl2", "b"}), Of(importer.GetLists()));
}

// Device list names are case-sensitive: lists whose names differ only in
// case are offered apart and each import takes its own lines only.
TEST(ACLImport, CiscoListNamesDifferingInCaseAreDistinct) {
  struct Case {
    const char* what;
    const char* text;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"IOS named lists", "ip access-list extended edge\n permit ip any any\nip access-list extended EDGE\n"
                          " permit tcp any any eq 22\n", "edge", "EDGE"},
      {"IOS lines naming the list", "access-list edge permit ip any any\naccess-list EDGE permit tcp any any eq 22\n",
       "edge", "EDGE"},
      {"IOS block under access-list NAME", "access-list edge\n permit ip any any\naccess-list EDGE\n"
                                          " permit tcp any any eq 22\n", "edge", "EDGE"},
      {"ASA lists", "ASA Version 9.1(1)\naccess-list out extended permit ip any any\n"
                    "access-list OUT extended permit tcp any any eq 22\n", "out", "OUT"},
      {"IPv6 lists", "ipv6 access-list v6\n permit ipv6 any any\nipv6 access-list V6\n permit tcp any any eq 22\n",
       "v6", "V6"},
  };
  for (const Case& c : cases) {
    ACLImport importer;
    cpBuffer text = Text(c.text);
    ASSERT_TRUE(importer.Scan(text)) << c.what;
    Names lists = Of(importer.GetLists());
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ((Names{c.upper, c.lower}), lists) << c.what;
    for (const char* name : {c.lower, c.upper}) {
      ACLList list;
      std::string error;
      ASSERT_TRUE(importer.ImportList(list, error, text, name, true, false, nullptr)) << c.what << ": " << error;
      std::vector<std::string> rules = Lines(list);
      ASSERT_EQ(1u, rules.size()) << c.what << " " << name;
      // The lower-case list permits everything, the upper-case one port 22 only.
      EXPECT_EQ(name == c.upper, rules[0].find("22") != std::string::npos) << c.what << " " << name << ": " << rules[0];
    }
    ACLList none;
    std::string error;
    EXPECT_FALSE(importer.ImportList(none, error, text, std::string(c.lower) + "x", true, false, nullptr)) << c.what;
  }
}

TEST(ACLImport, NothingToImport) {
  for (const char* text : {"", "   \n\n", "<html><body>hello</body></html>"}) {
    ACLImport importer;
    EXPECT_FALSE(importer.Scan(Text(text))) << text;
    EXPECT_TRUE(importer.GetLists().empty()) << text;
    ACLList list;
    std::string error;
    EXPECT_FALSE(importer.ImportList(list, error, Text(text), "x", true, false, nullptr));
    EXPECT_EQ("Cannot interpret list format", error);
  }
}

// Texts of a kind that no reader takes are named, so that a user learns why
// nothing is offered; a text of no known kind leaves no reason.
TEST(ACLImport, TextsNotReadSayWhy) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"set system host-name r1\nset firewall policer P then discard\n",
       "JUNOS configuration in set form holds no firewall filter"},
      {"*mangle\n:PREROUTING ACCEPT [0:0]\n:INPUT ACCEPT [0:0]\n-A PREROUTING -j MARK --set-mark 1\nCOMMIT\n",
       "The iptables rules hold no filter table: only the INPUT and OUTPUT chains of the filter table are read"},
      {"*filter\n:FORWARD DROP [0:0]\n-A FORWARD -s 10.0.0.0/8 -j ACCEPT\nCOMMIT\n",
       "The iptables filter table holds no INPUT or OUTPUT chain: only those two chains are read"},
      {"<html><body>hello</body></html>", ""},
  };
  for (const Case& c : cases) {
    ACLImport importer;
    EXPECT_FALSE(importer.Scan(Text(c.text))) << c.text;
    EXPECT_EQ(c.reason, importer.GetRefusal()) << c.text;
  }
  // A later scan that finds a list leaves no reason behind.
  ACLImport importer;
  ASSERT_FALSE(importer.Scan(Text(cases[0].text)));
  ASSERT_TRUE(importer.Scan(Text("access-list 10 permit 10.0.0.0 0.255.255.255\n")));
  EXPECT_EQ("", importer.GetRefusal());
  // An offered Cisco list of which no entry reads says so.
  ASSERT_TRUE(importer.Scan(Text("access-list 10 permit 10.0.0.0 0.255.255.255\naccess-list 11 remark only\n"
                                 "access-list 11 frobnicate\n")));
  ACLList list;
  std::string error;
  EXPECT_FALSE(importer.ImportList(list, error, Text("access-list 10 permit any\n"), "11", true, false, nullptr));
  EXPECT_EQ("No entry of access list 11 can be read", error);
}

TEST(ACLImport, JunosInterfacesWithoutFilters) {
  ACLImport importer;
  EXPECT_FALSE(importer.Scan(Text("interfaces { ge-0/0/0 { unit 0 { family inet { filter { input IN; } } } } }")));
  EXPECT_TRUE(importer.GetLists().empty());
  ASSERT_EQ(1u, importer.GetInterfaces().Height());
  EXPECT_STREQ("IN", importer.GetInterfaces().Get(1, 0));
}

// In set form as in braces: filters offered, bindings read, other commands passed over.
TEST(ACLImport, JunosSetFormOffersFiltersAndBindings) {
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(Text("set system host-name r1\n"
                                 "set interfaces ge-0/0/1 unit 100 family inet filter output OUT\n"
                                 "set interfaces ge-0/0/1 unit 100 family inet address 192.0.2.1/24\n"
                                 "set firewall family inet filter OUT term t then accept\n"
                                 "set firewall family inet6 filter V6 term t then discard\n")));
  EXPECT_EQ((std::vector<std::string>{"OUT", "V6"}), Of(importer.GetLists()));
  ASSERT_EQ(1u, importer.GetInterfaces().Height());
  EXPECT_STREQ("ge-0/0/1:100", importer.GetInterfaces().Get(0, 0));
  EXPECT_STREQ("OUT", importer.GetInterfaces().Get(2, 0));
}

TEST(ACLImport, JunosFamilies) {
  const char* inet6 =
      "firewall { family inet6 { filter v6 { term t { from { source-address { 2001:db8::1/32; } } "
      "then accept; } } } }";
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(Text(inet6)));
  ACLList list;
  std::string error;
  ASSERT_TRUE(importer.ImportList(list, error, Text(inet6), "v6", true, false, nullptr)) << error;
  EXPECT_EQ((std::vector<std::string>{"Permit ip 2001:db8::/32 to Any (t)"}), Lines(list));

  // The second attempt's message stands, here the parser's empty one.
  error = "earlier";
  EXPECT_FALSE(importer.ImportList(list, error, Text(inet6), "missing", true, false, nullptr));
  EXPECT_EQ("", error);
}

TEST(ACLImport, CiscoObjectGroups) {
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(Text(kCisco)));
  EXPECT_EQ((Names{"servers"}), Of(importer.GetNetworks()));
  ACLList servers;
  std::string error;
  ASSERT_TRUE(importer.ImportNetwork(servers, error, Text(kCisco), "servers")) << error;
  EXPECT_EQ(1u, servers.CountList());

  // Object groups exist only in Cisco configurations.
  for (const char* other : {kJunos, kNetscreenConfig, kIptables}) {
    ASSERT_TRUE(importer.Scan(Text(other)));
    ACLList object;
    error = "earlier";
    EXPECT_FALSE(importer.ImportNetwork(object, error, Text(kCisco), "servers"));
    EXPECT_FALSE(importer.ImportService(object, error, Text(kCisco), "servers"));
    EXPECT_EQ("earlier", error);
    EXPECT_EQ(0u, object.CountList());
  }
}

}  // namespace

namespace {

// A JUNOS configuration of count filters, filter N permitting TCP to port N
// (plus one) of 192.0.2.0/24, a prefix list every filter's term names.
std::string ManyJunosFilters(unsigned int count) {
  std::string text = "policy-options { prefix-list servers { 192.0.2.0/24; } }\nfirewall { family inet {\n";
  for (unsigned int n = 0; n < count; ++n) {
    text += "filter f" + std::to_string(n) + " { term t { from { destination-prefix-list { servers; } protocol tcp; "
            "destination-port " + std::to_string(n % 60000 + 1) + "; } then accept; } }\n";
  }
  return text + "} }\n";
}

// A Cisco configuration of count lists, list N permitting TCP to port N
// (plus one) from 192.0.2.0/24, written the IOS or the ASA way.
std::string ManyCiscoLists(unsigned int count, bool asa) {
  std::string text = asa ? "ASA Version 9.8(4)\n" : "version 15.2\n";
  for (unsigned int n = 0; n < count; ++n) {
    std::string name = "f" + std::to_string(n), port = std::to_string(n % 60000 + 1);
    text += asa ? "access-list " + name + " extended permit tcp 192.0.2.0 255.255.255.0 any eq " + port + "\n"
                : "ip access-list extended " + name + "\n permit tcp 192.0.2.0 0.0.0.255 any eq " + port + "\n";
  }
  return text;
}

// Importing every list of a configuration reads the text once: a scan of
// twenty thousand lists followed by twenty thousand imports of the same
// buffer each find their own list and nothing else.
TEST(ACLImport, EveryListOfALargeConfigurationImportsFromOneScan) {
  const unsigned int kLists = 20000;
  struct Case {
    const char* family;
    std::string (*make)(unsigned int count);
    bool sourceSide;  // where the 192.0.2.0/24 of each rule stands
  } cases[] = {{"junos", ManyJunosFilters, false},
               {"ios", [](unsigned int count) { return ManyCiscoLists(count, false); }, true},
               {"asa", [](unsigned int count) { return ManyCiscoLists(count, true); }, true}};
  for (const Case& c : cases) {
    cpBuffer text = Text(c.make(kLists));
    ACLImport importer;
    ASSERT_TRUE(importer.Scan(text)) << c.family;
    ASSERT_EQ(kLists, importer.GetLists().size()) << c.family;
    for (unsigned int n = 0; n < kLists; ++n) {
      ACLList list;
      std::string error;
      std::string name = "f" + std::to_string(n);
      ASSERT_TRUE(importer.ImportList(list, error, text, name, true, false, nullptr)) << c.family << " " << name;
      ASSERT_EQ(1u, list.CountList()) << c.family << " " << name;
      const ACLEntry& rule = *list.GetList();
      ASSERT_EQ(n % 60000 + 1, rule.mTargetPort1) << c.family << " " << name;
      ASSERT_EQ(96u + 24, c.sourceSide ? rule.mSourceCIDR : rule.mTargetCIDR) << c.family << " " << name;
    }
  }
}

// The lines kept from the scan serve only the buffer scanned: another
// buffer, even of the same format, is read for itself.
TEST(ACLImport, AnotherBufferIsReadForItself) {
  cpBuffer scanned = Text(ManyJunosFilters(2));
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(scanned));
  std::string other = ManyJunosFilters(2);
  cpsReplace(other, "destination-port 2;", "destination-port 99;");
  ACLList list;
  std::string error;
  ASSERT_TRUE(importer.ImportList(list, error, Text(other), "f1", true, false, nullptr)) << error;
  ASSERT_EQ(1u, list.CountList());
  EXPECT_EQ(99u, list.GetList()->mTargetPort1);
  ASSERT_TRUE(importer.ImportList(list, error, scanned, "f1", true, false, nullptr)) << error;
  EXPECT_EQ(2u, list.GetList()->mTargetPort1);
}

class ImportLimit : public ::testing::Test {
 protected:
  void TearDown() override { gConfig.RemoveKey("MaxImportSize"); }
};

// The limit comes from the configuration, with multipliers; a value that is
// no positive number keeps the default.
TEST_F(ImportLimit, ScanRefusesATextAboveTheLimitWithItsReason) {
  struct Case {
    const char* setting;  // nullptr: not configured
    size_t size;
    bool refused;
    const char* reason;
  } cases[] = {
      {"1k", 1000, false, ""},
      {"1k", 1001, true, "The text to import is 1001 bytes, more than the import limit (MaxImportSize) of 1000 bytes"},
      {"2000", 2001, true, "The text to import is 2001 bytes, more than the import limit (MaxImportSize) of 2000 bytes"},
      {"none", 2001, false, ""},
      {nullptr, 2001, false, ""},
  };
  for (const Case& c : cases) {
    gConfig.RemoveKey("MaxImportSize");
    if (c.setting) gConfig.SetConfigValue("MaxImportSize", c.setting);
    std::string csv = "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,"
                      "Extra Options,Expiration,Notes\nPermit,ip,any,,any,,,,,";
    csv.resize(c.size, ' ');
    cpBuffer text = Text(csv);
    ACLImport importer;
    EXPECT_EQ(!c.refused, importer.Scan(text)) << c.size;
    EXPECT_EQ(c.reason, importer.GetRefusal()) << c.size;
    if (c.refused) {
      EXPECT_TRUE(importer.GetLists().empty());
    }
  }
}

// The imports after a scan hold to the limit the scan read: a text that grew
// past it is refused, a setting changed since is not consulted.
TEST_F(ImportLimit, ImportsHoldToTheLimitOfTheirScan) {
  gConfig.SetConfigValue("MaxImportSize", "1k");
  std::string csv = "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,"
                    "Extra Options,Expiration,Notes\nPermit,ip,any,,any,,,,,";
  csv.resize(1000, ' ');
  cpBuffer text = Text(csv);
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(text));
  gConfig.SetConfigValue("MaxImportSize", "10");
  ACLList list;
  std::string error;
  EXPECT_TRUE(importer.ImportList(list, error, text, importer.GetLists()[0], true, false, nullptr)) << error;
  csv.resize(1001, ' ');
  cpBuffer grown = Text(csv);
  EXPECT_FALSE(importer.ImportList(list, error, grown, importer.GetLists()[0], true, false, nullptr));
  EXPECT_EQ("The text to import is 1001 bytes, more than the import limit (MaxImportSize) of 1000 bytes", error);
}

// A file above the limit is refused from its size alone: this one is
// sparse, so reading it would find only zeros. A limit set above what one
// buffer holds (4 GB less a byte) refuses a file that does not fit, never
// reading a part of it as the whole.
TEST_F(ImportLimit, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
  TempDir dir;
  ASSERT_TRUE(dir.Made());
  std::string path = dir.Path("big.cfg");
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, file);
  fputs("hostname edge\n", file);
  fclose(file);
  const struct {
    const char* setting;  // nullptr: not configured
    off_t size;
    const char* refusal;
  } cases[] = {
      {nullptr, ACLImport::kDefaultMaxImportSize + 1,
       "The text to import is 67108865 bytes, more than the import limit (MaxImportSize) of 67108864 bytes"},
      {"4294967295", UINT32_MAX,
       "The text to import is 4294967295 bytes, more than the import limit (MaxImportSize) of 4294967294 bytes"},
  };
  ACLImport importer;
  cpBuffer text;
  std::string error;
  for (const auto& c : cases) {
    gConfig.RemoveKey("MaxImportSize");
    if (c.setting) gConfig.SetConfigValue("MaxImportSize", c.setting);
    ASSERT_EQ(0, truncate(path.c_str(), c.size));
    EXPECT_FALSE(importer.ReadFile(text, error, path));
    EXPECT_EQ(c.refusal, error);
    EXPECT_EQ(0u, text.length());
  }
  gConfig.RemoveKey("MaxImportSize");

  ASSERT_EQ(0, truncate(path.c_str(), 14));
  ASSERT_TRUE(importer.ReadFile(text, error, path)) << error;
  EXPECT_EQ("hostname edge\n", std::string(text.c_str(), text.length()));
  EXPECT_FALSE(importer.ReadFile(text, error, dir.Path("missing")));
  EXPECT_EQ("Cannot read " + dir.Path("missing"), error);
}

// A file of several huge pages and a part of one is read in slices on
// threads: every byte lands where it lies in the file, NULs among them.
TEST_F(ImportLimit, ALargeFileIsReadWholeInSlices) {
  TempDir dir;
  ASSERT_TRUE(dir.Made());
  std::string content((9u << 20) + 3, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 24);
  const std::string path = dir.Path("large.cfg");
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(content.size(), fwrite(content.data(), 1, content.size(), file));
  fclose(file);
  ACLImport importer;
  cpBuffer text;
  std::string error;
  ASSERT_TRUE(importer.ReadFile(text, error, path)) << error;
  ASSERT_EQ(content.size(), text.length());
  EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(text.data()), text.length()) == content);
  EXPECT_EQ('\0', text.c_str()[text.length()]);
}

// Configurations of many lists, each list unlike the others: a rule of its
// own, a remark, an object group and a line the reader leaves out.
std::string ManyIosLists() {
  std::string text = "hostname edge\nobject-group network servers\n network-object host 10.9.9.9\n!\n";
  for (int l = 0; l < 40; ++l) {
    const std::string n = std::to_string(l);
    text += "ip access-list extended E" + n + "\n remark list " + n + "\n permit tcp 10." + n +
            ".0.0 0.0.255.255 object-group servers eq " + std::to_string(1000 + l) + "\n deny udp any host 1.2.3." + n +
            " range 1 " + std::to_string(l + 2) + "\n permit frobnicate " + n + "\n";
    text += "access-list " + std::to_string(100 + l) + " permit ip host 10.0.0." + n + " any log\n";
  }
  return text;
}

std::string ManyAsaLists() {
  std::string text = "ASA Version 9.8(4)\nobject-group network servers\n network-object host 10.9.9.9\n";
  for (int l = 0; l < 40; ++l) {
    const std::string n = std::to_string(l), name = "access-list A" + n;
    text += name + " remark list " + n + "\n" + name + " extended permit tcp 10." + n +
            ".0.0 255.255.0.0 object-group servers eq " + std::to_string(2000 + l) + "\n" + name +
            " extended deny udp any host 1.2.3." + n + "\n" + name + " extended permit bogus " + n + "\n";
  }
  return text;
}

std::string ManyJunosFilters() {
  std::string text = "policy-options {\n prefix-list NOC { 10.7.0.0/16; }\n}\nfirewall {\n";
  for (const char* family : {"inet", "inet6"}) {
    text += " family " + std::string(family) + " {\n";
    for (int l = 0; l < 20; ++l) {
      const std::string n = std::to_string(l);
      text += "  filter F" + std::string(family) + n + " {\n   term a {\n    from { source-prefix-list NOC; protocol tcp; " +
              "destination-port " + std::to_string(3000 + l) + "; }\n    then accept;\n   }\n" +
              "   term b {\n    from { destination-port nonsense" + n + "; }\n    then discard;\n   }\n  }\n";
    }
    text += " }\n";
  }
  return text + "}\n";
}

std::string ManyIptablesChains() {
  std::string text = "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n";
  for (const char* chain : {"INPUT", "FORWARD", "OUTPUT"}) {
    for (int l = 0; l < 20; ++l) {
      const std::string rule = "-A " + std::string(chain);
      text += rule + " -s 10." + std::to_string(l) + ".0.0/16 -p tcp --dport " + std::to_string(4000 + l) +
              " -j ACCEPT\n" + rule + " -p tcp --frobnicate -j ACCEPT\n";
    }
    text += "-A " + std::string(chain) + " -j DROP\n";
  }
  return text + "COMMIT\n";
}

std::string TranslateFixture(const char* name) {
  std::string text;
  EXPECT_TRUE(cpReadTextFile(text, std::string(VANTREL_TEST_DATA) + "/translate/" + name)) << name;
  return text;
}

// What an import of one list answers, with each rule's making time, which
// two imports need not share, left out.
struct ImportOutcome {
  bool ok;
  std::string error;
  std::string store;
  bool operator==(const ImportOutcome& other) const {
    return ok == other.ok && error == other.error && store == other.store;
  }
};

void ClearMakingTimes(ACLList& list) {
  for (ACLEntry* e = list.GetList(); e; e = e->Next()) e->mCreated = 0;
  for (cpPtrArray* objects : {&list.Networks(), &list.Services()}) {
    for (uint32_t i = 0; i < objects->size(); ++i) ClearMakingTimes(*static_cast<ACLList*>(objects->Get(i)));
  }
}

ImportOutcome OutcomeOf(bool ok, const std::string& error, ACLList& list) {
  ClearMakingTimes(list);
  cpBuffer store;
  EXPECT_TRUE(list.WriteToBufferV7(store, true));
  return {ok, error, std::string(store.c_str(), store.length())};
}

// The scanned names, and one the text does not hold.
Names NamesToImport(const ACLImport& importer) {
  Names names = Of(importer.GetLists());
  names.push_back("absent");
  return names;
}

std::vector<ImportOutcome> ImportInTurn(ACLImport& importer, const cpBuffer& text, bool keepRemarks) {
  std::vector<ImportOutcome> outcomes;
  for (const std::string& name : NamesToImport(importer)) {
    ACLList list;
    std::string error;
    bool ok = importer.ImportList(list, error, text, name, keepRemarks, false, nullptr);
    outcomes.push_back(OutcomeOf(ok, error, list));
  }
  return outcomes;
}

std::vector<ImportOutcome> ImportTogether(ACLImport& importer, const cpBuffer& text, bool keepRemarks, unsigned threads) {
  const Names names = NamesToImport(importer);
  std::vector<ACLList> lists(names.size());
  std::vector<ACLImport::ListImport> imports(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    imports[i].list = &lists[i];
    imports[i].name = names[i];
  }
  ACLImport::ListImportOptions options;
  options.keepRemarks = keepRemarks;
  options.threads = threads;
  importer.ImportLists(imports, text, options);
  std::vector<ImportOutcome> outcomes;
  for (ACLImport::ListImport& one : imports) outcomes.push_back(OutcomeOf(one.ok, one.error, *one.list));
  return outcomes;
}

// Every list, answer and message of ImportLists is ImportList's, in the
// order asked, on one thread or several; the scanned buffer or a copy.
TEST(ACLImport, ImportListsAnswersAsImportListInTurn) {
  const struct {
    const char* family;
    std::string text;
    size_t leastLists;
  } cases[] = {
      {"ios", ManyIosLists(), 80},
      {"ios fixture", TranslateFixture("ios-running-config.txt"), 2},
      {"asa", ManyAsaLists(), 40},
      {"asa fixture", TranslateFixture("asa-config.txt"), 2},
      {"junos", ManyJunosFilters(), 40},
      {"junos fixture", TranslateFixture("junos-router.conf"), 3},
      {"iptables", ManyIptablesChains(), 2},
      {"netscreen fixture", TranslateFixture("netscreen-config.txt"), 2},
  };
  for (const auto& c : cases) {
    cpBuffer text = Text(c.text);
    ACLImport importer;
    ASSERT_TRUE(importer.Scan(text)) << c.family;
    ASSERT_GE(importer.GetLists().size(), c.leastLists) << c.family;
    for (bool keepRemarks : {true, false}) {
      const std::vector<ImportOutcome> expected = ImportInTurn(importer, text, keepRemarks);
      size_t messages = 0;
      for (const ImportOutcome& one : expected) messages += !one.error.empty();
      EXPECT_GT(messages, 0u) << c.family << ": the comparison covers messages";
      for (unsigned threads : {0u, 1u, 3u, 8u}) {
        EXPECT_TRUE(expected == ImportTogether(importer, text, keepRemarks, threads)) << c.family << ", " << threads;
      }
      ACLImport other;
      cpBuffer copy = Text(c.text);
      ASSERT_TRUE(other.Scan(text));
      EXPECT_TRUE(expected == ImportTogether(other, copy, keepRemarks, 4)) << c.family << " in another buffer";
    }
  }
}

}  // namespace
