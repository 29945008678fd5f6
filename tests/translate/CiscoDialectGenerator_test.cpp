#include "translate/CiscoDialectGenerator.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/translate/TranslateTestUtil.h"

namespace {

Generator Aruba(bool standard) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToAruba(out, list, "aruba", standard, message);
  };
}
Generator Force10(bool remarks) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToForce10(out, list, "abc", remarks, message);
  };
}
Generator Force10E(bool ipv6) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToForce10ESeries(out, list, "e", ipv6, true, message);
  };
}
Generator SFTOS(const char* name) {
  return [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToSFTOS(out, list, name, message);
  };
}

const ACLEntry kAny = Rule(ACLPermit, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0);
const ACLEntry kRange = Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0, 1000, 2000);
const ACLEntry kPort80 = Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80);

const GoldenCase kDialectGolden[] = {
    {"SFTOS standard number says every",
     SFTOS("50"),
     {Noted(kAny, "no remarks here")},
     {"access-list 50 permit  every"}},
    {"SFTOS extended writes ranges, no remarks",
     SFTOS("150"),
     {kRange, Noted(kPort80, "web"), Rule(ACLDeny, kProtoUDP, "0.0.0.0", 0, "198.51.100.0", 24, 1000, 2000),
      Rule(ACLPermit, kProtoTCP, "10.0.0.0", 8, "0.0.0.0", 0, 0, 1023)},
     {"access-list 150 permit tcp any any range 1000 2000", "access-list 150 permit tcp any any eq 80",
      "access-list 150 deny udp any 198.51.100.0 0.0.0.255 range 1000 2000",
      "access-list 150 permit tcp 10.0.0.0 0.255.255.255 any lt 1024"}},
    {"SFTOS leading zeros",
     SFTOS("099"),
     {Rule(ACLDeny, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0)},
     {"access-list 099 deny  10.0.0.0 0.255.255.255"}},
    {"Aruba words",
     Aruba(false),
     {Logged(Noted(kAny, "note")), Icmp(ACLPermit, kICMPSplat, kICMPSplat), Icmp(ACLPermit, 3, 1),
      Icmp(ACLPermit, 8, kICMPSplat)},
     {"ip access-list extended aruba", " permit any any any", " permit icmp any any 8"}},
    {"Aruba standard",
     Aruba(true),
     {Rule(ACLPermit, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0)},
     {"ip access-list standard aruba", " permit  10.0.0.0 0.255.255.255"}},
    {"Force10 prefixes, numbering, cut remarks",
     Force10(true),
     {Noted(kWebOut, (std::string(90, 'r') + "\nsecond").c_str()),
      Logged(Established(Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0))), Icmp(ACLPermit, 8, kICMPSplat),
      Icmp(ACLPermit, kICMPSplat, kICMPSplat)},
     {"ip access-list extended abc", " remark  5 " + std::string(80, 'r'), " remark  10 second",
      " seq 15  permit tcp 10.1.1.0/24 any eq 80", " seq 20  deny tcp any any",
      " seq 25  permit icmp any any"}},
    {"Force10 without remarks",
     Force10(false),
     {Comment("c"), Noted(kWebOut, "w")},
     {"ip access-list extended abc", " seq 5  permit tcp 10.1.1.0/24 any eq 80"}},
    {"Force10 E-Series IPv6",
     Force10E(true),
     {Logged(V6Rule(ACLPermit, kProtoAny, "2001:db8::", 32)),
      With(Icmp(ACLDeny, 3, 1), [](ACLEntry& e) { e.mProtocol = kProtoICMPv6; })},
     {"ipv6 access-list e", " seq 5  permit ipv6 2001:db8::/32 any log", " seq 10  deny icmp any any 3 1"}},
    {"Force10 E-Series IPv4 logs",
     Force10E(false),
     {Logged(kWebOut)},
     {"ip access-list extended e", " seq 5  permit tcp 10.1.1.0/24 any eq 80 log"}},
};

TEST(CiscoDialectGenerator, GoldenLines) { CheckGolden(kDialectGolden); }

// FTOS reads a dotted mask after an address as a wildcard in some releases and
// as a netmask in others; "/N" and "host" are read the same way by all.
TEST(CiscoDialectGenerator, Force10WritesPrefixesAndHosts) {
  struct Case {
    const char* source;
    unsigned int sourcePrefix;
    const char* target;
    unsigned int targetPrefix;
    const char* words;
  } cases[] = {
      {"10.1.1.0", 24, "198.51.100.10", 32, "10.1.1.0/24 host 198.51.100.10 eq 80"},
      {"10.77.0.5", 32, "0.0.0.0", 0, "host 10.77.0.5 any eq 80"},
      {"0.0.0.0", 0, "198.51.100.0", 25, "any 198.51.100.0/25 eq 80"},
      {"128.0.0.0", 1, "10.0.0.0", 31, "128.0.0.0/1 10.0.0.0/31 eq 80"},
  };
  for (const Generator& generate : {Force10(false), Force10E(false)}) {
    for (const Case& c : cases) {
      cpStringArray out;
      std::string message;
      ASSERT_TRUE(generate(out, MakeList({Rule(ACLPermit, kProtoTCP, c.source, c.sourcePrefix, c.target,
                                               c.targetPrefix, 80, 80)}),
                           &message))
          << message;
      ASSERT_EQ(2u, out.size());
      EXPECT_EQ(std::string(" seq 5  permit tcp ") + c.words, out[1]) << c.source;
    }
  }
}

// What a Force10 or SFTOS device is sent reads back, through the import of
// its configuration, as the entries it was written from.
TEST(CiscoDialectGenerator, PrefixAndRangeFormsReadBackAsWritten) {
  const std::vector<ACLEntry> entries = {
      Rule(ACLPermit, kProtoTCP, "10.1.1.0", 24, "198.51.100.10", 32, 80, 80),
      Rule(ACLDeny, kProtoAny, "10.77.0.5", 32, "0.0.0.0", 0),
      Rule(ACLPermit, kProtoUDP, "0.0.0.0", 0, "198.51.100.0", 24, 1000, 2000)};
  struct Case {
    const char* what;
    Generator generate;
    const char* name;
  } cases[] = {
      {"Force10", Force10(false), "abc"}, {"Force10 E-Series", Force10E(false), "e"}, {"SFTOS", SFTOS("150"), "150"}};
  for (const Case& c : cases) {
    cpStringArray out;
    std::string message;
    ASSERT_TRUE(c.generate(out, MakeList(entries), &message)) << c.what << ": " << message;
    std::string config;
    for (uint32_t i = 0; i < out.size(); ++i) config += std::string(out[i]) + "\n";
    ACLList read;
    ASSERT_TRUE(ParseCisco(read, message, config, c.name)) << c.what << ": " << message << "\n" << config;
    EXPECT_EQ(DescribeList(MakeList(entries)), DescribeList(read)) << c.what << "\n" << config;
    // A dotted mask read the other way would show as a warning here.
    EXPECT_EQ("", message) << c.what;
  }
}

TEST(CiscoDialectGenerator, SFTOSTakesNumbersOneTo199Only) {
  for (const char* name : {"0", "200", "abc", "", "1a", "-5", "99999999999999999999"}) {
    cpStringArray out;
    std::string message;
    EXPECT_FALSE(ConvertACLToSFTOS(out, MakeList({kAny}), name, &message)) << name;
    EXPECT_TRUE(out.empty()) << name;
    EXPECT_NE(std::string::npos, message.find("1 to 199")) << message;
  }
  cpStringArray out;
  EXPECT_FALSE(ConvertACLToSFTOS(out, MakeList({kAny}), nullptr));
  EXPECT_TRUE(ConvertACLToSFTOS(out, MakeList({kAny}), "1"));
  EXPECT_TRUE(ConvertACLToSFTOS(out, MakeList({kAny}), "199"));
  EXPECT_EQ(TextLines({"access-list 1 permit  every", "access-list 199 permit IP any any"}), ToLines(out));
}

}  // namespace
