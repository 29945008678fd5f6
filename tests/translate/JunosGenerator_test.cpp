#include "translate/JunosGenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/cpStringArray.h"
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
  EXPECT_TRUE(
      ConvertACLToJuniper2(out, list, filter, o.ipv6, o.combine, o.flagSpecial, o.remarks, true, o.threshold, o.group));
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

ACLEntry* Remark(const char* text) {
  auto* remark = new ACLEntry;
  remark->SetNotes(text);
  remark->SetCommentOnly(true);
  return remark;
}

// The text between the filter's opening line and its closing "\t}\n".
std::string Terms(const std::string& text) {
  size_t start = text.find("\tfilter ");
  start = text.find('\n', start) + 1;
  return text.substr(start, text.find("\t}\n}\n", start) - start);
}

TEST(JunosGenerator, NamingCommentsAndRemarks) {
  ACLList list;
  list.SetComment("edge */ list");
  list.Push(Remark("%%%%web"));
  list.Push(Remark("first /* of */ three"));
  for (int i = 0; i < 3; ++i) list.Push(NewRule(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  list.Push(Remark("%%%%a b"));
  list.Push(NewRule(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  list.Push(Remark("%%%%web"));
  list.Push(NewRule(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  list.Push(Remark("%%%%"));
  list.Push(NewRule(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  list.GetListTail()->SetNotes("last rule");
  list.Push(Remark("   "));
  list.Push(Remark("the end"));
  Options remarks;
  remarks.remarks = true;
  const std::string text = Generate(list, "acl_in", remarks);
  const std::string accept = "\t\t\tthen {\n\t\t\t\taccept;\n\t\t\t}\n\t\t}\n";
  const std::string discard = "\t\t\tthen {\n\t\t\t\tdiscard;\n\t\t\t}\n\t\t}\n";
  EXPECT_EQ(
      "\t\t/* edge ** list */\n"
      "\t\t/* %%%%web */\n\t\t/* first ** of ** three */\n\t\tterm web_ACL1 {\n" +
          accept + "\t\tterm web_ACL2 {\n" + accept + "\t\tterm web_ACL3 {\n" + accept +
          "\t\t/* %%%%a b */\n\t\tterm a_b_ACL1 {\n" + discard + "\t\t/* %%%%web */\n\t\tterm web_ACL4 {\n" + accept +
          "\t\t/* %%%% */\n\t\tterm ACL1 {\n\t\t\t/* last rule */\n" + discard + "\t\t/* the end */\n",
      Terms(text));
  remarks.remarks = false;
  EXPECT_EQ(std::string::npos, Generate(list, "acl_in", remarks).find("/*"));
}

TEST(JunosGenerator, PortsIcmpAndFamilies) {
  ACLList ports;
  ACLEntry high = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  high.mSourcePort1 = 1024;
  ports.Push(NewRule(high));
  ACLEntry except;
  except.mAccess = ACLExcept;
  except.mProtocol = 6;
  except.mSourcePort1 = except.mSourcePort2 = 8080;
  ports.Push(NewRule(except));
  EXPECT_EQ(
      "\t\tterm ACL1 {\n\t\t\tfrom {\n\t\t\t\tprotocol [tcp ];\n"
      "\t\t\t\tsource-port-except [0-1023 ];\n\t\t\t\tsource-port-except [8080 ];\n\t\t\t}\n"
      "\t\t\tthen {\n\t\t\t\taccept;\n\t\t\t}\n\t\t}\n",
      Terms(Generate(ports, "acl_in")));

  ACLList icmp;
  ACLEntry echo = Rule(ACLPermit, 58, "::", 0, "::", 0);
  echo.mICMPType = 128;
  icmp.Push(NewRule(echo));
  echo.mICMPType = 200;
  icmp.Push(NewRule(echo));
  ACLEntry v4 = Rule(ACLPermit, 1, "0.0.0.0", 0, "0.0.0.0", 0);
  v4.mICMPType = 8;
  icmp.Push(NewRule(v4));
  v4.mICMPType = kICMPSplat;
  icmp.Push(NewRule(v4));
  Options v6;
  v6.ipv6 = true;
  const std::string text = Terms(Generate(icmp, "v6", v6));
  EXPECT_NE(std::string::npos, text.find("\t\t\t\tpayload-protocol [58 ];\n\t\t\t\ticmp-type [echo-request ];\n"));
  EXPECT_NE(std::string::npos, text.find("\t\t\t\ticmp-type [200 ];\n"));
  EXPECT_NE(std::string::npos, text.find("term ACL3 {\n\t\t\tfrom {\n\t\t\t\tpayload-protocol [icmp ];\n\t\t\t}\n"));
  EXPECT_EQ(std::string::npos, text.find("ACL4"));
}

// With exceptions, the included ranges become exceptions of what lies
// outside all of them: the ports between two ranges, not each range's own
// complement, which would hold back the other range too. A member of every
// port leaves only the exceptions.
TEST(JunosGenerator, ServiceExceptionsKeepEveryIncludedRange) {
  struct Case {
    std::vector<std::pair<unsigned int, unsigned int>> members;
    const char* expected;
  } cases[] = {
      {{{53, 53}, {1000, 2000}},
       "\t\t\t\tdestination-port-except [2001-65535 ];\n\t\t\t\tdestination-port-except [54-999 ];\n"
       "\t\t\t\tdestination-port-except [0-52 ];\n\t\t\t\tdestination-port-except [80 ];\n"},
      {{{0, 65535}, {53, 53}}, "\t\t\t\tdestination-port-except [80 ];\n\t\t\t}\n"},
  };
  for (const Case& c : cases) {
    ACLList list;
    ACLList* service = list.GetServiceByID(3, true);
    for (const auto& member : c.members) {
      ACLEntry range;
      range.mSourcePort1 = member.first;
      range.mSourcePort2 = member.second;
      service->Push(NewRule(range));
    }
    ACLEntry except;
    except.mAccess = ACLExcept;
    except.mSourcePort1 = except.mSourcePort2 = 80;
    service->Push(NewRule(except));
    ACLEntry deny = Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0);
    deny.mTargetIsService = true;
    deny.mTargetServiceID = 3;
    list.Push(NewRule(deny));
    const std::string text = Terms(Generate(list, "acl_in"));
    EXPECT_NE(std::string::npos, text.find(std::string("\t\t\t\tprotocol [tcp ];\n") + c.expected)) << text;
  }
}

// An Except member of every port empties the object: the rule that uses it
// matches nothing and is not written, instead of matching the included ports.
TEST(JunosGenerator, ServiceExceptingEveryPortMatchesNothing) {
  ACLList list;
  ACLList* service = list.GetServiceByID(3, true);
  ACLEntry every;
  every.mAccess = ACLExcept;
  service->Push(NewRule(every));
  ACLEntry low;
  low.mSourcePort2 = 100;
  service->Push(NewRule(low));
  ACLEntry permit = Rule(ACLPermit, 17, "0.0.0.0", 0, "0.0.0.0", 0);
  permit.mSourceIsService = true;
  permit.mSourceServiceID = 3;
  list.Push(NewRule(permit));
  list.Push(NewRule(Rule(ACLDeny, 6, "10.0.0.0", 8, "0.0.0.0", 0)));
  const std::string text = Terms(Generate(list, "acl_in"));
  EXPECT_EQ(std::string::npos, text.find("accept")) << text;
  EXPECT_NE(std::string::npos, text.find("discard")) << text;
}

TEST(JunosGenerator, CombiningMergesAddressesPortsAndProtocols) {
  ACLList list;
  for (const char* source : {"10.1.0.0", "10.2.0.0", "10.1.0.0"}) {
    list.Push(NewRule(Rule(ACLPermit, 6, source, 16, "0.0.0.0", 0, 80, 80)));
  }
  list.Push(NewRule(Rule(ACLDeny, 6, "0.0.0.0", 0, "192.168.1.1", 32, 22, 22)));
  list.Push(NewRule(Rule(ACLDeny, 17, "0.0.0.0", 0, "192.168.1.1", 32, 22, 22)));
  ACLEntry logged = Rule(ACLDeny, 1, "0.0.0.0", 0, "192.168.1.1", 32);
  logged.mLog = true;
  list.Push(NewRule(logged));
  Options combine;
  combine.combine = true;
  EXPECT_EQ(
      "\t\tterm ACL1 {\n\t\t\tfrom {\n\t\t\t\tsource-address {\n\t\t\t\t\t10.1.0.0/16;\n\t\t\t\t\t10.2.0.0/16;\n"
      "\t\t\t\t}\n\t\t\t\tprotocol [tcp ];\n\t\t\t\tdestination-port [80 ];\n\t\t\t}\n"
      "\t\t\tthen {\n\t\t\t\taccept;\n\t\t\t}\n\t\t}\n"
      "\t\tterm ACL2 {\n\t\t\tfrom {\n\t\t\t\tdestination-address {\n\t\t\t\t\t192.168.1.1/32;\n\t\t\t\t}\n"
      "\t\t\t\tprotocol [tcp udp ];\n\t\t\t\tdestination-port [22 ];\n\t\t\t}\n"
      "\t\t\tthen {\n\t\t\t\tdiscard;\n\t\t\t}\n\t\t}\n"
      "\t\tterm ACL3 {\n\t\t\tfrom {\n\t\t\t\tdestination-address {\n\t\t\t\t\t192.168.1.1/32;\n\t\t\t\t}\n"
      "\t\t\t\tprotocol [icmp ];\n\t\t\t}\n\t\t\tthen {\n\t\t\t\tsyslog;\n\t\t\t\tdiscard;\n\t\t\t}\n\t\t}\n",
      Terms(Generate(list, "acl_in", combine)));
}

// Two rules naming the same object, their own fields still holding old values:
// combining must keep the object, not merge the old values into a new one.
TEST(JunosGenerator, CombiningLeavesObjectReferencesAlone) {
  struct Case {
    bool network;
    const char* expected;
    const char* stale;
  } cases[] = {
      {true, "\t\t\t\tsource-address {\n\t\t\t\t\t192.0.2.0/24;\n\t\t\t\t}\n", "10.9."},
      {false, "\t\t\t\tsource-port [53 ];\n", "1000"},
  };
  for (const Case& c : cases) {
    ACLList list;
    ACLEntry member = Rule(ACLPermit, 0, "192.0.2.0", 24, "0.0.0.0", 0);
    member.mSourcePort1 = member.mSourcePort2 = 53;
    (c.network ? list.GetNetworkByID(1, true) : list.GetServiceByID(1, true))->Push(NewRule(member));
    for (unsigned int stale : {0u, 1u}) {
      const std::string address = "10.9." + std::to_string(stale) + ".0";
      ACLEntry rule = Rule(ACLPermit, 6, c.network ? address.c_str() : "0.0.0.0", c.network ? 24 : 0, "0.0.0.0", 0);
      if (!c.network) rule.mSourcePort1 = rule.mSourcePort2 = 1000 + stale;
      (c.network ? rule.mSourceIsNetwork : rule.mSourceIsService) = true;
      (c.network ? rule.mSourceNetworkID : rule.mSourceServiceID) = 1;
      list.Push(NewRule(rule));
    }
    Options combine;
    combine.combine = true;
    const std::string text = Terms(Generate(list, "acl_in", combine));
    EXPECT_NE(std::string::npos, text.find(c.expected)) << text;
    EXPECT_EQ(std::string::npos, text.find(c.stale)) << text;
  }
}

// Generates the list and reads the filter back.
void ExpectRoundTrip(const ACLList& list, const std::string& filter, const Options& options) {
  const std::string text = Generate(list, filter, options);
  ACLList back;
  std::string messages;
  ASSERT_TRUE(ConvertJuniperData(back, messages, text.c_str(), filter, options.ipv6)) << text;
  EXPECT_EQ("", messages);
  cpStringArray want, got;
  list.PrintList(want);
  back.PrintList(got);
  std::string wantText, gotText;
  want.Join(wantText, "\n");
  got.Join(gotText, "\n");
  EXPECT_EQ(wantText, gotText) << text;
  EXPECT_TRUE(list.EqualLists(&back)) << text;
}

TEST(JunosGenerator, SingleRulesParseBackEqual) {
  ACLList list;
  list.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "192.168.1.1", 32, 80, 80)));
  ACLEntry except;
  except.mAccess = ACLExcept;
  except.mProtocol = 6;
  except.mSource = Addr("10.9.0.0");
  except.mSourceCIDR = 96 + 16;
  list.Push(NewRule(except));
  except.mSource = Addr("10.5.0.0");
  list.Push(NewRule(except));
  ACLEntry dns = Rule(ACLDeny, 17, "0.0.0.0", 0, "0.0.0.0", 0);
  dns.mSourcePort1 = dns.mSourcePort2 = 53;
  dns.mLog = true;
  list.Push(NewRule(dns));
  ACLEntry ping = Rule(ACLPermit, 1, "172.16.0.0", 12, "0.0.0.0", 0);
  ping.mICMPType = 3;
  ping.mICMPCode = 4;
  ping.mCount = true;
  list.Push(NewRule(ping));
  ACLEntry established = Rule(ACLPermit, 6, "0.0.0.0", 0, "10.1.2.0", 24, 1024, 65535);
  established.mTCPEstablished = true;
  list.Push(NewRule(established));
  list.Push(NewRule(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  Options options;
  ExpectRoundTrip(list, "acl_in", options);
  options.flagSpecial = true;
  options.threshold = 1;
  ExpectRoundTrip(list, "acl_in", options);
}

TEST(JunosGenerator, TermRunsAndCombinedRulesParseBackEqual) {
  Options combine;
  combine.combine = true;
  ACLList runs;
  runs.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22)));
  runs.Push(NewRule(Rule(ACLPermit, 17, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22)));
  for (unsigned short type : {8, 0}) {
    ACLEntry icmp = Rule(ACLDeny, 1, "0.0.0.0", 0, "0.0.0.0", 0);
    icmp.mICMPType = type;
    runs.Push(NewRule(icmp));
  }
  ExpectRoundTrip(runs, "acl_in", combine);

  ACLList combined;
  for (unsigned int port : {80, 443}) {
    for (const char* source : {"10.1.0.0", "10.2.0.0", "10.3.0.0"}) {
      combined.Push(NewRule(Rule(ACLPermit, 6, source, 16, "192.168.1.0", 24, port, port)));
    }
  }
  const std::string text = Terms(Generate(combined, "acl_in", combine));
  EXPECT_EQ(std::string::npos, text.find("ACL2")) << text;
  ExpectRoundTrip(combined, "acl_in", combine);
  combine.threshold = 2;
  ExpectRoundTrip(combined, "acl_in", combine);
  combine.ipv6 = true;
  ACLList v6;
  for (const char* source : {"2001:db8:1::", "2001:db8:2::"}) {
    ACLEntry rule = Rule(ACLPermit, 17, "::", 0, "::", 0, 123, 123);
    rule.mSource = Addr(source);
    rule.mSourceCIDR = 48;
    v6.Push(NewRule(rule));
  }
  ExpectRoundTrip(v6, "v6_in", combine);
}

// Filter and group names are written as one quoted word when they are not
// plain, so no name can close the filter or add statements.
TEST(JunosGenerator, NamesCannotBreakTheConfiguration) {
  ACLList list;
  ACLEntry counted = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  counted.mCount = true;
  list.Push(NewRule(counted));
  const std::string text = Generate(list, "evil\"; } system {\n root;");
  EXPECT_EQ(0u, text.find("apply-groups \"QRX-FILTER-GROUPevil\\\"; } system {_ root;\";\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\tfilter \"evil\\\"; } system {_ root;\" {\n")) << text;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && quoted) {
      ++i;
    } else if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (text[i] == '{' || text[i] == '}')) {
      depth += text[i] == '{' ? 1 : -1;
      EXPECT_GE(depth, 0);
    }
    EXPECT_FALSE(quoted && text[i] == '\n');
  }
  EXPECT_EQ(0, depth);
  EXPECT_FALSE(quoted);

  ACLList web;
  web.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80)));
  ExpectRoundTrip(web, "web in", Options());
}

// Comment text never closes the comment it is written in, however its
// slashes and stars run; replacing once leaves "*//" as a new "*/".
TEST(JunosGenerator, CommentsCannotCloseEarly) {
  const char* texts[] = {"*/", "/*", "*//NF", "**/NF**/x/\"*", "/**/", "a */ } system { root; /*"};
  for (const char* text : texts) {
    std::string comment = junos::CommentText(text);
    EXPECT_EQ(std::string::npos, comment.find("*/")) << text << " -> " << comment;
    EXPECT_EQ(std::string::npos, comment.find("/*")) << text << " -> " << comment;
  }
  EXPECT_EQ("a/b ** *** c//d", junos::CommentText("a/b /* */* c//d"));
  // Long runs are turned in one pass, not one slash at a time.
  EXPECT_EQ(std::string(300001, '*'), junos::CommentText("*" + std::string(300000, '/')));
  ACLList web;
  web.SetComment("*//NF**/ } system { root; ");
  web.Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 80, 80)));
  ExpectRoundTrip(web, "web", Options());
}

// Every setting belongs to its conversion: an IPv6 conversion made between
// the construction and the run of an IPv4 one does not change its output.
TEST(JunosGenerator, ConversionsDoNotShareSettings) {
  ACLList list;
  for (const char* source : {"10.1.0.0", "10.2.0.0"}) {
    list.Push(NewRule(Rule(ACLPermit, 17, source, 16, "0.0.0.0", 0, 53, 53)));
  }
  list.Push(NewRule(Rule(ACLPermit, 17, "10.3.0.0", 16, "0.0.0.0", 0, 54, 54)));
  Options combine;
  combine.combine = true;
  combine.flagSpecial = true;
  const std::string alone = Generate(list, "acl_in", combine);
  junos::Convert first(false, true, true, false, true, 10000);
  cpBuffer v6;
  junos::Convert second(true, true, false, true, false, 1);
  ASSERT_TRUE(second.Run(v6, list, "other", "", nullptr));
  cpBuffer out;
  ASSERT_TRUE(first.Run(out, list, "acl_in", "QRX-FILTER-GROUP", nullptr));
  EXPECT_EQ(alone, std::string(out.c_str(), out.length()));
  EXPECT_NE(std::string::npos, alone.find("\t\t\t\t/*DNS-FROM*/\n"));
}

// Except rules belong to the rule above them: they keep the ports that rule's
// protocol uses, and an IPv6 filter refuses the ICMPv4 deny rather than lose it.
TEST(JunosGenerator, ExceptRulesFollowTheirRule) {
  ACLList list;
  list.Push(NewRule(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 1024, 65535)));
  ACLEntry port;
  port.mAccess = ACLExcept;
  port.mTargetPort1 = port.mTargetPort2 = 8080;
  list.Push(NewRule(port));
  ACLEntry ping = Rule(ACLDeny, 1, "0.0.0.0", 0, "0.0.0.0", 0);
  ping.mICMPType = 8;
  list.Push(NewRule(ping));
  ACLEntry host;
  host.mAccess = ACLExcept;
  host.mSource = Addr("10.1.1.1");
  host.mSourceCIDR = 128;
  list.Push(NewRule(host));
  list.Push(NewRule(Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
  const std::string v4 = Terms(Generate(list, "acl_in"));
  EXPECT_NE(std::string::npos,
            v4.find("\t\t\t\tdestination-port-except [0-1023 ];\n\t\t\t\tdestination-port-except [8080 ];\n"))
      << v4;
  // Exceptions alone match no address on the router: the whole space goes first.
  EXPECT_NE(std::string::npos,
            v4.find("\t\t\t\tsource-address {\n\t\t\t\t\t0.0.0.0/0;\n\t\t\t\t\t10.1.1.1/32 except;\n"))
      << v4;
  cpBuffer out("before", 6);
  std::string message;
  EXPECT_FALSE(ConvertACLToJuniper2(out, list, "acl_in", true, false, false, false, true, 10000, "", &message));
  EXPECT_EQ("before", std::string(out.c_str(), out.length()));
  EXPECT_EQ(0u, message.find("Cannot write entry 3 (")) << message;
}

// A network object's member of every address is written as the filter
// family's whole space, inline and in prefix lists alike: "Any" is no address
// the router takes, and "::/96" in the prefix list of an IPv4 filter is an
// IPv6 prefix the filter passes over, so the term would miss every address
// but the object's others.
TEST(JunosGenerator, ObjectMembersOfEveryAddressAreTheFamilysWholeSpace) {
  auto objectList = [](bool ipv6, bool carved) {
    ACLList list;
    ACLList* object = list.GetNetworkByID(1, true);
    object->SetComment("everywhere");
    ACLEntry member = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
    object->Push(NewRule(member));
    if (ipv6) {
      member.mSource = Addr("2001:db8::");
      member.mSourceCIDR = 32;
    } else {
      member = Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0);
    }
    object->Push(NewRule(member));
    ACLEntry rule = Rule(carved ? ACLPermit : ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0);
    rule.mSourceIsNetwork = true;
    rule.mSourceNetworkID = 1;
    list.Push(NewRule(rule));
    if (carved) {
      // An Except rule carving the object's side of one rule keeps the
      // object's IPv4 "any" apart from plain any for every rule that uses it.
      ACLEntry except = Rule(ACLExcept, 0, "10.1.0.0", 16, "0.0.0.0", 0);
      list.Push(NewRule(except));
      rule.mAccess = ACLDeny;
      list.Push(NewRule(rule));
    }
    list.Push(NewRule(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0)));
    return list;
  };
  struct Case {
    const char* what;
    bool ipv6;
    bool carved;
    unsigned threshold;
    const char* whole;
  } cases[] = {
      {"IPv4 inline", false, false, 10000, "\t\t\t\t\t0.0.0.0/0;\n"},
      {"IPv4 prefix list", false, false, 1, "\t\t\t\t\t0.0.0.0/0;\n"},
      {"IPv4 prefix list of an object an Except carves", false, true, 1, "\t\t\t\t\t0.0.0.0/0;\n"},
      {"IPv6 inline", true, false, 10000, "\t\t\t\t\t::/0;\n"},
      {"IPv6 prefix list", true, false, 1, "\t\t\t\t\t::/0;\n"},
  };
  for (const Case& c : cases) {
    Options options;
    options.ipv6 = c.ipv6;
    options.threshold = c.threshold;
    const std::string text = Generate(objectList(c.ipv6, c.carved), "acl_in", options);
    EXPECT_EQ(std::string::npos, text.find("Any")) << c.what << "\n" << text;
    EXPECT_EQ(std::string::npos, text.find("::/96")) << c.what << "\n" << text;
    EXPECT_NE(std::string::npos, text.find(c.whole)) << c.what << "\n" << text;
    if (c.threshold == 1) {
      EXPECT_NE(std::string::npos, text.find("prefix-list ACL")) << c.what << "\n" << text;
    }
  }
}

TEST(JunosGenerator, SublistsUnrolledAndIPv6RulesLeftOutOfIPv4Filters) {
  ACLList list;
  auto* include = new ACLEntry;
  include->mHasSublist = true;
  include->mSublistID = 5;
  list.Push(include);
  list.GetSublistByID(5, true)->Push(NewRule(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22)));
  ACLEntry v6 = Rule(ACLPermit, 17, "::", 0, "::", 0);
  v6.mSource = Addr("2001:db8::");
  v6.mSourceCIDR = 32;
  list.Push(NewRule(v6));
  const std::string text = Terms(Generate(list, "acl_in"));
  EXPECT_EQ(
      "\t\tterm ACL1 {\n\t\t\tfrom {\n\t\t\t\tsource-address {\n\t\t\t\t\t10.0.0.0/8;\n\t\t\t\t}\n"
      "\t\t\t\tprotocol [tcp ];\n\t\t\t\tdestination-port [22 ];\n\t\t\t}\n"
      "\t\t\tthen {\n\t\t\t\taccept;\n\t\t\t}\n\t\t}\n",
      text);
  EXPECT_EQ(2u, list.CountList());  // the caller's list keeps its sub-list reference
}

// A list handed over is taken over, not copied: the text is the same as the
// copying way's for every setting, and the caller's list is left empty.
TEST(JunosGenerator, AHandedOverListRendersAsTheCopiedOne) {
  ACLList list;
  list.SetComment("policy");
  ACLList* hosts = list.GetNetworkByID(7, true);
  hosts->SetComment("hosts");
  for (const char* host : {"172.16.0.1", "172.16.0.2"}) hosts->Push(NewRule(Rule(ACLPermit, 0, host, 32, "0.0.0.0", 0)));
  ACLEntry fromHosts = Rule(ACLPermit, 6, "0.0.0.0", 0, "192.168.1.0", 24, 443, 443);
  fromHosts.mSourceIsNetwork = true;
  fromHosts.mSourceNetworkID = 7;
  list.Push(NewRule(fromHosts));
  for (const char* source : {"10.1.0.0", "10.2.0.0"}) list.Push(NewRule(Rule(ACLDeny, 17, source, 16, "0.0.0.0", 0, 53, 53)));
  ACLEntry except = Rule(ACLExcept, 0, "10.2.3.0", 24, "0.0.0.0", 0);
  list.Push(NewRule(except));
  const Options settings[] = {Options(), {false, true, false, true, 1, "G"}, {true, true, true, true, 10000, ""}};
  for (const Options& o : settings) {
    const std::string copied = Generate(list, "acl_in", o);
    ACLList handed(list);
    cpBuffer out;
    ASSERT_TRUE(ConvertACLToJuniper2(out, std::move(handed), "acl_in", o.ipv6, o.combine, o.flagSpecial, o.remarks,
                                     true, o.threshold, o.group));
    EXPECT_EQ(copied, std::string(out.c_str(), out.length()));
    EXPECT_EQ(0u, handed.CountList());
    EXPECT_EQ(0u, handed.Networks().size());
  }
  EXPECT_EQ(4u, list.CountList());
}

}  // namespace

// A remark in a network or service object names no addresses or ports:
// written as a member it would match every address or every port.
TEST(JunosGenerator, RemarksInObjectsAreNoMembers) {
  ACLList list;
  ACLList* web = list.GetNetworkByID(1, true);
  web->Push(NewRule(Comment("web servers")));
  web->Push(NewRule(Net("10.0.0.1", 32)));
  ACLList* https = list.GetServiceByID(2, true);
  https->Push(NewRule(Comment("tls only")));
  https->Push(NewRule(Ports(443, 443)));
  ACLEntry permit = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  permit.mSourceIsNetwork = true;
  permit.mSourceNetworkID = 1;
  permit.mTargetIsService = true;
  permit.mTargetServiceID = 2;
  list.Push(NewRule(permit));
  const std::string text = Terms(Generate(list, "acl_in"));
  EXPECT_EQ(std::string::npos, text.find("0.0.0.0/0")) << text;
  EXPECT_NE(std::string::npos, text.find("source-address {\n\t\t\t\t\t10.0.0.1/32;\n\t\t\t\t}")) << text;
  EXPECT_NE(std::string::npos, text.find("destination-port [443 ]")) << text;
}
