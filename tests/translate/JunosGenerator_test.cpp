#include "translate/JunosGenerator.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/acl/ACLTestUtil.h"
#include "translate/JunosParser.h"

namespace {

struct Options {
  bool ipv6 = false;
  bool combine = false;
  bool flagSpecial = false;
  bool remarks = false;
  unsigned threshold = 10000;
  std::string group = "QRX-FILTER-GROUP";
};

std::string Generate(const ACLList& list, const std::string& filter, const Options& o = Options()) {
  cpBuffer out;
  EXPECT_TRUE(ConvertACLToJuniper2(out, list, filter, o.ipv6, o.combine, o.flagSpecial, o.remarks, true, o.threshold,
                                   o.group));
  return std::string(out.c_str(), out.length());
}

ACLEntry* NewRule(const ACLEntry& rule) { return new ACLEntry(&rule); }


const char kHead[] =
    "apply-groups QRX-FILTER-GROUPacl_in;\ngroups {\nreplace:\nQRX-FILTER-GROUPacl_in {\nfirewall {\nfamily inet {\n"
    "\tfilter acl_in {\n";
const char kTail[] = "\t}\n}\n}\n}\n}\n";

TEST(JunosGenerator, EmptyListIsTheSkeleton) {
  ACLList list;
  EXPECT_EQ(std::string(kHead) + kTail, Generate(list, "acl_in"));
  Options unnamed;
  unnamed.group = "";
  unnamed.ipv6 = true;
  EXPECT_EQ(
      "apply-groups FILTER-GROUP-F;\ngroups {\nreplace:\nFILTER-GROUP-F {\nfirewall {\nfamily inet6 {\n\tfilter F {\n"
      "\t}\n}\n}\n}\n}\n",
      Generate(list, "F", unnamed));
}

TEST(JunosGenerator, SingleRules) {
  ACLList any;
  any.Push(NewRule(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  EXPECT_EQ(std::string(kHead) + "\t\tterm ACL1 {\n\t\t\tthen {\n\t\t\t\taccept;\n\t\t\t}\n\t\t}\n" + kTail,
            Generate(any, "acl_in"));

  ACLList web;
  web.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "192.168.1.1", 32, 80, 80)));
  EXPECT_EQ(std::string(kHead) +
                "\t\tterm ACL1 {\n\t\t\tfrom {\n\t\t\t\tsource-address {\n\t\t\t\t\t10.0.0.0/8;\n\t\t\t\t}\n"
                "\t\t\t\tdestination-address {\n\t\t\t\t\t192.168.1.1/32;\n\t\t\t\t}\n\t\t\t\tprotocol [tcp ];\n"
                "\t\t\t\tdestination-port [80 ];\n\t\t\t}\n\t\t\tthen {\n\t\t\t\taccept;\n\t\t\t}\n\t\t}\n" +
                kTail,
            Generate(web, "acl_in"));
}

TEST(JunosGenerator, DNSDenyWithTheSpecialComments) {
  ACLList list;
  list.Push(NewRule(Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0, 53, 53)));
  Options special;
  special.flagSpecial = true;
  EXPECT_EQ(std::string(kHead) +
                "\t\tterm ACL1 {\n\t\t\tfrom {\n\t\t\t\tprotocol [udp ];\n\t\t\t\tdestination-port [53 ];\n"
                "\t\t\t\t/*DNS-FROM*/\n\t\t\t}\n\t\t\tthen {\n\t\t\t\tdiscard;/*DNS-THEN*/\n\t\t\t}\n\t\t}\n" +
                kTail,
            Generate(list, "acl_in", special));
}

TEST(JunosGenerator, PrefixListForm) {
  ACLList list;
  list.SetComment("outbound web");
  list.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "192.168.1.1", 32, 80, 80)));
  Options one;
  one.threshold = 1;
  EXPECT_EQ(std::string(kHead) +
                "\t\tterm ACL1 {\n\t\t\tfrom {\n\t\t\t\tsource-prefix-list {\n\t\t\t\t\tACL1-OUT-SRC;\n\t\t\t\t}\n"
                "\t\t\t\tdestination-prefix-list {\n\t\t\t\t\tACL1-OUT-DST;\n\t\t\t\t}\n\t\t\t\tprotocol [tcp ];\n"
                "\t\t\t\tdestination-port [80 ];\n\t\t\t}\n\t\t\tthen {\n\t\t\t\taccept;\n\t\t\t}\n\t\t}\n"
                "\t}\n}\n}\n"
                "\t\tpolicy-options {\n"
                "\t\t\t\tprefix-list ACL1-OUT-SRC {\n\t\t\t\t\t10.0.0.0/8;\n\t\t\t\t}\n"
                "\t\t\t\tprefix-list ACL1-OUT-DST {\n\t\t\t\t\t192.168.1.1/32;\n\t\t\t\t}\n"
                "\t\t}\n}\n}\n",
            Generate(list, "acl_in", one));
}

}  // namespace
