#include "translate/IptablesParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "tests/base/TempDir.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

// The generator's own form of a list with a commented rule, a logged rule and
// both chains.
const char kGenerated[] =
    "*filter\n"
    "-F INPUT\n"
    ":INPUT DROP \n"
    "# web servers\n"
    "-A INPUT -s 10.0.0.0/8 -p tcp -m tcp --dport 80 -j ACCEPT \n"
    "-A INPUT -d 192.168.1.1/32 -p 47 -j LOG \n"
    "-A INPUT -d 192.168.1.1/32 -p 47 -j DROP \n"
    "-A INPUT -p icmp -m icmp --icmp-type 8/0 -j ACCEPT \n"
    "-A INPUT -p tcp -m state --state RELATED,ESTABLISHED -j ACCEPT \n"
    "-F OUTPUT\n"
    ":OUTPUT DROP \n"
    "-A OUTPUT -p udp -m udp --sport 53 --dport 1024:65535 -j ACCEPT \n"
    "COMMIT\n";

TEST(IptablesParser, ReadsTheGeneratorsFormBack) {
  ACLList list;
  std::string error;
  ASSERT_TRUE(ParseIptables(kGenerated, list, error));
  EXPECT_EQ("", error);
  EXPECT_EQ((TextLines{" (web servers)", "Permit tcp 10.0.0.0/8 to Any port 80(http)", "Deny gre Any to 192.168.1.1/32 log",
                   "Permit icmp Any to Any 8/0", "Permit tcp Any to Any established"}),
            Lines(list));

  // Comments belong to no chain; "-F OUTPUT" drops the one read before it.
  ASSERT_TRUE(ParseIptables(kGenerated, list, error, false));
  EXPECT_EQ((TextLines{"Permit udp Any port 53(dns) to Any port>1023"}), Lines(list));
}

TEST(IptablesParser, DefaultPolicy) {
  struct Case {
    const char* policy;
    bool ok;
    TextLines rules;
  } cases[] = {
      {":INPUT ACCEPT [0:0]", true, {"Deny tcp Any to Any port 22(ssh)", "Permit ip Any to Any"}},
      {":INPUT accept", true, {"Deny tcp Any to Any port 22(ssh)", "Permit ip Any to Any"}},
      {":INPUT DROP [0:0]", true, {"Deny tcp Any to Any port 22(ssh)"}},
      {":OUTPUT ACCEPT [0:0]", true, {"Deny tcp Any to Any port 22(ssh)"}},
      {":INPUT REJECT", true, {"Deny tcp Any to Any port 22(ssh)"}},
      {":INPUT", true, {"Deny tcp Any to Any port 22(ssh)"}},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string error;
    std::string text = std::string("*filter\n") + c.policy + "\n-A INPUT -p tcp --dport 22 -j DROP\nCOMMIT\n";
    EXPECT_EQ(c.ok, ParseIptables(text, list, error)) << c.policy;
    EXPECT_EQ(c.rules, Lines(list)) << c.policy;
    bool fails = std::string(c.policy).find("REJECT") != std::string::npos || std::string(c.policy) == ":INPUT";
    EXPECT_EQ(fails ? "Could not parse line: " + std::string(c.policy) + "\n" : "", error) << c.policy;
  }
}

// Each line stands beside one good rule, so that a failing line still leaves
// the text accepted and its message can be read.
TEST(IptablesParser, OptionLines) {
  struct Case {
    const char* line;
    const char* rule;  // null when the line fails
    const char* message;
  } cases[] = {
      {"-A INPUT -p tcp --dport 1024:65535 -j ACCEPT", "Permit tcp Any to Any port>1023", ""},
      {"-A INPUT -p tcp --dport :1023 -j ACCEPT", "Permit tcp Any to Any port<1024", ""},
      {"-A INPUT -p tcp --dport 1024: -j ACCEPT", "Permit tcp Any to Any port>1023", ""},
      {"-A INPUT -p tcp --dport http -j ACCEPT", "Permit tcp Any to Any port 80(http)", ""},
      {"-A INPUT -p tcp --sport www:https -j ACCEPT", "Permit tcp Any port 80-443 to Any", ""},
      {"-A INPUT -p tcp --dport nosuchservice -j ACCEPT", nullptr, "\"nosuchservice\" is not understood"},
      {"-A INPUT -p tcp --dport 80:70 -j ACCEPT", nullptr, "\"80:70\" is not understood"},
      {"-A INPUT -p tcp --dport 70000 -j ACCEPT", nullptr, "\"70000\" is not understood"},
      {"-A INPUT -p tcp --dport 1:2:3 -j ACCEPT", nullptr, "\"1:2:3\" is not understood"},
      {"-A INPUT --dport 80 -j ACCEPT", nullptr, "\"--dport\" needs a matching \"-p\" protocol"},
      {"-A INPUT -p icmp --icmp-type 8/0 -j ACCEPT", "Permit icmp Any to Any 8/0", ""},
      {"-A INPUT -p icmp --icmp-type 3 -j ACCEPT", "Permit icmp Any to Any unreachable", ""},
      {"-A INPUT -p icmp --icmp-type echo-request -j ACCEPT", "Permit icmp Any to Any echo", ""},
      // Names are iptables' own: "echo" is another family's.
      {"-A INPUT -p icmp --icmp-type echo -j ACCEPT", nullptr, "\"echo\" is not understood"},
      {"-A INPUT -p icmp --icmp-type 300 -j ACCEPT", nullptr, "\"300\" is not understood"},
      {"-A INPUT -p icmp --icmp-type 8/0/1 -j ACCEPT", nullptr, "\"8/0/1\" is not understood"},
      {"-A INPUT -p tcp --icmp-type 8 -j ACCEPT", nullptr, "\"--icmp-type\" needs a matching \"-p\" protocol"},
      {"-A INPUT -p 112 -j DROP", "Deny vrrp Any to Any", ""},
      {"-A INPUT -p 256 -j ACCEPT", nullptr, "\"256\" is not understood"},
      {"-A INPUT -s 10.1.2.3 -d 2001:db8::/32 -j DROP", "Deny ip 10.1.2.3/32 to 2001:db8::/32", ""},
      {"-A INPUT -s somehost -j ACCEPT", nullptr, "\"somehost\" is not understood"},
      {"-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT", "Permit tcp Any to Any established",
       "the rule's other protocols are left out"},
      {"-A INPUT -p tcp -m state --state ESTABLISHED -j DROP", "Deny tcp Any to Any established", ""},
      {"-A INPUT -m conntrack --ctstate ESTABLISHED -p tcp -j ACCEPT", "Permit tcp Any to Any established", ""},
      {"-A INPUT -p udp -m state --state ESTABLISHED -j ACCEPT", nullptr,
       "Connection state (\"ESTABLISHED\") is imported for TCP rules only"},
      // NEW alone does not match the established packets of a session.
      {"-A INPUT -m state --state NEW -j ACCEPT", nullptr, "\"NEW\" is not understood"},
      {"-A INPUT -p tcp -m state --state NEW,ESTABLISHED -j ACCEPT", "Permit tcp Any to Any", ""},
      {"-A INPUT -m conntrack --ctstate RELATED -j ACCEPT", nullptr, "\"RELATED\" is not understood"},
      {"-A INPUT -m state --state INVALID -j ACCEPT", nullptr, "\"INVALID\" is not understood"},
      {"-A INPUT -m tcp -j ACCEPT", nullptr, "\"-m tcp\" needs a matching \"-p\" protocol"},
      {"-A INPUT -p udp -m tcp -j ACCEPT", nullptr, "\"-m tcp\" needs a matching \"-p\" protocol"},
      {"-A INPUT -m icmp --icmp-type 8 -j ACCEPT", nullptr, "\"-m icmp\" needs a matching \"-p\" protocol"},
      {"-A INPUT -p tcp -m tcp --dport 80 -j ACCEPT", "Permit tcp Any to Any port 80(http)", ""},
      {"-A INPUT -m limit -j ACCEPT", nullptr, "\"limit\" is not understood"},
      {"-A INPUT -p tcp -m comment --comment \"ssh from the noc\" --dport 22 -j ACCEPT",
       "Permit tcp Any to Any port 22(ssh)", ""},
      {"-A INPUT -m comment --comment \"never closed -j ACCEPT", nullptr, "Could not parse line"},
      {"-A INPUT -i eth0 -p tcp -j ACCEPT", nullptr, "Rules for one interface (\"eth0\") are not imported"},
      {"-A INPUT --out-interface eth1 -j ACCEPT", nullptr, "Rules for one interface (\"eth1\") are not imported"},
      {"-A INPUT -j REJECT", "Deny ip Any to Any", ""},
      {"-A INPUT -p tcp -j REJECT --reject-with tcp-reset", "Deny tcp Any to Any", ""},
      {"-A INPUT -s 10.0.0.0/8 -j LOG -j ACCEPT", nullptr, "Could not parse line: -A INPUT"},
      {"-A INPUT -p tcp --syn -j ACCEPT", nullptr, "\"--syn\" is not understood"},
      {"-A INPUT ! -s 10.0.0.0/8 -j ACCEPT", nullptr, "\"!\" is not understood"},
      {"-A INPUT -p tcp --dport", nullptr, "Expecting an argument after \"--dport\""},
      {"-A INPUT -s 10.0.0.0/8", "", ""},
      {"-j ACCEPT", "", ""},
      {"-A OUTPUT -j REJECT --nonsense", "", ""},
      {"-F OUTPUT", "", ""},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string error;
    std::string text = std::string("-A INPUT -p tcp --dport 22 -j DROP\n") + c.line + "\n";
    ASSERT_TRUE(ParseIptables(text, list, error)) << c.line;
    TextLines expected{"Deny tcp Any to Any port 22(ssh)"};
    if (c.rule && *c.rule) expected.push_back(c.rule);
    EXPECT_EQ(expected, Lines(list)) << c.line;
    if (*c.message) {
      EXPECT_NE(std::string::npos, error.find(c.message)) << c.line << ": " << error;
      EXPECT_EQ(0u, error.find(std::string(error.find("Could not") == 0 ? "Could not parse line: " : "Parsing Line: ") +
                               c.line + "\n"))
          << error;
    } else {
      EXPECT_EQ("", error) << c.line;
    }
  }
}

// iptables lowers the protocol word before it looks the name up among the
// host's protocols, whose numbers for some names differ from the shared
// table's ("ipip" is 94 there, 5 in the shared table).
TEST(IptablesParser, ProtocolNamesInAnyCaseAsIptablesReadsThem) {
  const struct {
    const char* word;
    int protocol;
  } cases[] = {{"ipip", 94},    {"IPIP", 94},    {"Ipip", 94},     {"st", 5},      {"ST", 5},
               {"igp", 9},      {"IGP", 9},      {"ipencap", 4},   {"IPENCAP", 4}, {"IPv6-ICMP", 58},
               {"ALL", 0},      {"TCP", 6},      {"gre", 47},      {"ESP", 50}};
  for (const auto& c : cases) {
    ACLList list;
    std::string error;
    ASSERT_TRUE(ParseIptables(std::string("-A INPUT -p ") + c.word + " -j DROP\n", list, error)) << c.word;
    EXPECT_EQ("", error) << c.word;
    ASSERT_EQ(1u, list.CountList()) << c.word;
    EXPECT_EQ(c.protocol, list.GetList()->mProtocol) << c.word;
  }
}

// Whole texts that read without a failing line.
TEST(IptablesParser, ChainTexts) {
  struct Case {
    const char* name;
    const char* text;
    TextLines rules;
  } cases[] = {
      {"a LOG line pairs with the next action of the same match; another match clears it",
       "-A INPUT -s 10.0.0.0/8 -j LOG\n"
       "-A INPUT -s 10.0.0.0/8 -j DROP\n"
       "-A INPUT -s 10.1.0.0/16 -j LOG\n"
       "-A INPUT -s 10.2.0.0/16 -j ACCEPT\n"
       "-A INPUT -s 10.1.0.0/16 -j ACCEPT\n",
       {"Deny ip 10.0.0.0/8 to Any log", "Permit ip 10.2.0.0/16 to Any", "Permit ip 10.1.0.0/16 to Any"}},
      {"a flush drops the rules read so far; other chains are skipped",
       ":OUTPUT ACCEPT [0:0]\n"
       "-A INPUT -s 10.0.0.0/8 -j DROP\n"
       "-F INPUT\n"
       "-A INPUT -s 10.1.0.0/16 -j ACCEPT\n"
       "-A OUTPUT -s 10.2.0.0/16 -j REJECT --reject-with icmp-port-unreachable\n"
       "-A FORWARD -j whatever\n",
       {"Permit ip 10.1.0.0/16 to Any"}},
      {"comment lines", "#\n# two words\n#tight\n-A INPUT -j DROP\n",
       {" (two words)", " (tight)", "Deny ip Any to Any"}},
      // Letters of any script stay; control characters become blanks.
      {"comment letters and controls", "# Z\xC3\xBCrich \xCE\xA9 web\tservers\x01" "end\n-A INPUT -j DROP\n",
       {" (Z\xC3\xBCrich \xCE\xA9 web servers end)", "Deny ip Any to Any"}},
      // A saved rule set holds every table; the mangle and nat tables have
      // INPUT and OUTPUT chains and policies of their own.
      {"only the filter table counts",
       "# Generated by iptables-save v1.8.9 (nf_tables) on Sun Dec 13 07:55:02 2026\n"
       "*filter\n"
       ":INPUT DROP [0:0]\n"
       "-A INPUT -s 10.0.0.0/8 -j ACCEPT\n"
       "COMMIT\n"
       "# Completed on Sun Dec 13 07:55:02 2026\n"
       "*mangle\n"
       ":INPUT ACCEPT [0:0]\n"
       "-A INPUT -s 10.9.0.0/16 -j ACCEPT\n"
       "-A INPUT -j MARK --set-mark 1\n"
       "COMMIT\n",
       {"Permit ip 10.0.0.0/8 to Any"}},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string error;
    ASSERT_TRUE(ParseIptables(c.text, list, error)) << c.name;
    EXPECT_EQ("", error) << c.name;
    EXPECT_EQ(c.rules, Lines(list)) << c.name;
  }
}

TEST(IptablesParser, RejectsTextsWithTooManyFailingLines) {
  struct Case {
    int rules;
    int failing;
    bool ok;
  } cases[] = {
      {1, 1, true}, {0, 1, false}, {5, 5, true}, {4, 5, false}, {20, 6, false}, {0, 0, true},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < c.rules; i++) text += "-A INPUT -p tcp --dport " + std::to_string(i + 1) + " -j ACCEPT\n";
    for (int i = 0; i < c.failing; i++) text += "-A INPUT -p tcp --syn -j ACCEPT\n";
    ACLList list;
    std::string error;
    EXPECT_EQ(c.ok, ParseIptables(text, list, error)) << c.rules << " " << c.failing;
    EXPECT_EQ(c.ok ? static_cast<unsigned int>(c.rules) : 0u, list.CountList()) << c.rules << " " << c.failing;
    size_t messages = 0;
    for (size_t at = error.find("Parsing Line"); at != std::string::npos; at = error.find("Parsing Line", at + 1)) {
      messages++;
    }
    EXPECT_EQ(static_cast<size_t>(c.failing), messages);
  }
}

// A rule of the chain that drops, rejects or jumps elsewhere and cannot be
// read refuses the chain: left out, it would let through what it stops. So
// does such a rule in a user chain the chain jumps to; the jump is named
// with it.
TEST(IptablesParser, UnreadableDenyingRulesRefuseTheChain) {
  const char* text =
      "*filter\n"
      ":INPUT DROP [0:0]\n"
      ":LOGDROP - [0:0]\n"
      "-N EXTRA\n"
      "-A INPUT -p tcp --dport 22 -j ACCEPT\n"
      "-A INPUT -i eth0 -j DROP\n"
      "-A INPUT -j LOGDROP\n"
      "-A INPUT -p tcp --syn -j ACCEPT\n"
      "-A LOGDROP -m limit -j LOG\n"
      "-A LOGDROP -o eth1 -j DROP\n"
      "-A EXTRA -o eth1 -j DROP\n"
      "COMMIT\n";
  ACLList list;
  std::string error;
  EXPECT_FALSE(ParseIptables(text, list, error));
  EXPECT_EQ(0u, list.CountList());
  EXPECT_EQ(
      "Parsing Line: -A INPUT -i eth0 -j DROP\n Rules for one interface (\"eth0\") are not imported: the list would "
      "apply to every interface.\n"
      "Parsing Line: -A INPUT -p tcp --syn -j ACCEPT\n \"--syn\" is not understood by this converter.\n"
      "Parsing Line: -A LOGDROP -m limit -j LOG\n \"limit\" is not understood by this converter.\n"
      "Parsing Line: -A LOGDROP -o eth1 -j DROP\n Rules for one interface (\"eth1\") are not imported: the list would "
      "apply to every interface.\n"
      "Parsing Line: -A INPUT -j LOGDROP\n Chain \"LOGDROP\" holds a rule that denies traffic and cannot be read.\n"
      "List not imported: these entries deny traffic and cannot be read:\n"
      "  line 6: -A INPUT -i eth0 -j DROP\n"
      "  line 7: -A INPUT -j LOGDROP\n"
      "  line 10: -A LOGDROP -o eth1 -j DROP\n",
      error);
  // The same text read as OUTPUT: no chain of OUTPUT fails, and the user
  // chains it does not enter say nothing.
  ACLList output;
  EXPECT_TRUE(ParseIptables(text, output, error, /*input=*/false));
  EXPECT_EQ("", error);
}

// iptables-restore loads nothing of a text that ends inside a table: a saved
// file cut short (a full disk on the host) is refused whole, never read as
// the rules before the cut.
TEST(IptablesParser, ATextCutInsideATableIsRefused) {
  struct Case {
    const char* name;
    const char* text;
    const char* table;
  } const cases[] = {
      {"cut inside the filter table",
       "*filter\n:INPUT DROP [0:0]\n-A INPUT -s 10.0.0.0/8 -j ACCEPT\n", "*filter"},
      {"cut in a table after the filter table",
       "*filter\n:INPUT DROP [0:0]\n-A INPUT -s 10.0.0.0/8 -j ACCEPT\nCOMMIT\n*mangle\n:INPUT ACCEPT [0:0]\n",
       "*mangle"},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string error;
    EXPECT_FALSE(ParseIptables(c.text, list, error)) << c.name;
    EXPECT_EQ(0u, list.CountList()) << c.name;
    EXPECT_EQ(std::string("The text ends before the COMMIT of its table ") + c.table + ": it is cut short.\n", error)
        << c.name;
  }
}

// A jump reads the chain it enters in place, each rule narrowed to the
// jump's match, until a RETURN or the chain's end; a RETURN of one address
// takes it out of the rules behind it. The policy set by ":INPUT" or "-P"
// decides what a RETURN in the chain read, and the chain's end, do.
TEST(IptablesParser, UserChainsReadInPlace) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    const char* rules;    // the list, as DescribeList writes it
    const char* message;  // a text the error must hold; "" for no error
  } cases[] = {
      {"a term's chain", "*filter\n:INPUT DROP [0:0]\n-N I_a\n-A INPUT -j I_a\n-A I_a -p tcp --dport 22 -j ACCEPT\nCOMMIT\n",
       true, "permit 6 any:0-65535 > any:22-22", ""},
      {"the jump narrows its chain; RETURN ends it; the caller goes on",
       ":INPUT ACCEPT\n:web -\n-A INPUT -s 10.0.0.0/8 -j web\n-A INPUT -p udp -j DROP\n"
       "-A web -p tcp --dport 80 -j ACCEPT\n-A web -j RETURN\n-A web -j DROP\n",
       true,
       "permit 6 10.0.0.0/104:0-65535 > any:80-80 | deny 17 any:0-65535 > any:0-65535 | permit 0 any > any", ""},
      {"a RETURN of one source is taken out of the rules behind it, not out of the caller",
       "-A INPUT -j t\n-A t -s 10.1.0.0/16 -j RETURN\n-A t -s 10.0.0.0/8 -j ACCEPT\n-A t -d 11.0.0.0/8 -j DROP\n"
       "-A INPUT -s 10.1.2.0/24 -j ACCEPT\n",
       true,
       "permit 0 10.0.0.0/104 > any | other 0 10.1.0.0/112 > any | deny 0 any > 11.0.0.0/104 | "
       "other 0 10.1.0.0/112 > any | permit 0 10.1.2.0/120 > any",
       ""},
      {"a RETURN in the chain read takes the policy", ":INPUT ACCEPT\n-A INPUT -s 10.0.0.0/8 -j RETURN\n-A INPUT -j DROP\n",
       true, "permit 0 10.0.0.0/104 > any | deny 0 any > any | permit 0 any > any", ""},
      {"-P sets the policy", "-P INPUT ACCEPT\n-P OUTPUT DROP\n-A INPUT -p tcp --dport 23 -j DROP\n", true,
       "deny 6 any:0-65535 > any:23-23 | permit 0 any > any", ""},
      {"a LOG line marks the next rule of its own chain",
       "-A INPUT -j a\n-A a -s 10.0.0.0/8 -j LOG\n-A INPUT -s 10.0.0.0/8 -j ACCEPT\n-A a -s 10.0.0.0/8 -j DROP\n", true,
       "deny 0 10.0.0.0/104 > any log | permit 0 10.0.0.0/104 > any", ""},
      {"rules the jump's match excludes are left out", "-A INPUT -p udp -j a\n-A a -p tcp -j DROP\n-A a -j ACCEPT\n",
       true, "permit 17 any:0-65535 > any:0-65535", ""},
      {"a chain entered twice is read twice",
       "-A INPUT -s 10.0.0.0/8 -j a\n-A INPUT -s 11.0.0.0/8 -j a\n-A a -p tcp -j ACCEPT\n", true,
       "permit 6 10.0.0.0/104:0-65535 > any:0-65535 | permit 6 11.0.0.0/104:0-65535 > any:0-65535", ""},
      {"a jump to a chain the text lacks", "-A INPUT -j NOPE\n-A INPUT -j ACCEPT\n", false, "",
       "Jump to chain \"NOPE\" is not imported.\nList not imported: these entries deny traffic and cannot be "
       "read:\n  line 1: -A INPUT -j NOPE\n"},
      {"a chain that enters itself", ":a -\n-A INPUT -j a\n-A a -j b\n-A b -j a\n", false, "",
       "Chain \"a\" is entered again from within itself.\nList not imported: these entries deny traffic and cannot be "
       "read:\n  line 4: -A b -j a\n"},
      {"a RETURN that matches more than one address", "-A INPUT -j a\n-A a -p tcp -j RETURN\n-A a -j DROP\n", false,
       "", "  line 2: -A a -p tcp -j RETURN\n"},
      {"a goto", "-A INPUT -g a\n-A a -j DROP\n-A INPUT -j ACCEPT\n", false, "", "  line 1: -A INPUT -g a\n"},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string error;
    EXPECT_EQ(c.ok, ParseIptables(c.text, list, error)) << c.name << "\n" << error;
    EXPECT_EQ(c.rules, DescribeList(list)) << c.name;
    if (*c.message) {
      EXPECT_NE(std::string::npos, error.find(c.message)) << c.name << "\n" << error;
    } else {
      EXPECT_EQ("", error) << c.name;
    }
  }
}

// Past the count of failing lines, the second reading still takes what it
// can; a denying line it cannot read refuses it all the same.
TEST(IptablesParser, SecondReadingIgnoresTheCountOfFailingLines) {
  cpStringArray lines;
  lines.PushCopy("-A INPUT -p tcp --dport 22 -j ACCEPT");
  for (int i = 0; i < 7; i++) lines.PushCopy("-A INPUT -p tcp --syn -j ACCEPT");
  ACLList list;
  std::string error;
  EXPECT_FALSE(ConvertIptablesToACL(list, error, lines, true, false));
  ASSERT_TRUE(ConvertIptablesToACL(list, error, lines, true, true));
  EXPECT_EQ("permit 6 any:0-65535 > any:22-22", DescribeList(list));
  lines.PushCopy("-A INPUT -p udp --syn -j DROP");
  EXPECT_FALSE(ConvertIptablesToACL(list, error, lines, true, true));
  EXPECT_NE(std::string::npos, error.find("line 9: -A INPUT -p udp --syn -j DROP")) << error;
}

// A text is read a line at a time where it lies; the import reads the lines
// it cut once. Both must cut lines alike ("\r\n", a lone "\r" and "\n"
// each end one) and number them alike in what they report.
TEST(IptablesParser, ATextReadsAsItsCutLines) {
  const char* texts[] = {
      "-A INPUT -p tcp --dport 22 -j ACCEPT\r\n-A INPUT -i eth0 -j DROP\r\n:INPUT ACCEPT\r\n",
      "# a\r-A INPUT -p udp --dport 53 -j ACCEPT\r\r\n-A INPUT -j LOGDROP\n-A INPUT -p tcp -j DROP",
      "-A INPUT -p tcp --dport 80 -j ACCEPT\n*filter\n-A INPUT -p tcp --dport 443 -j ACCEPT\nCOMMIT\n\n",
      "",
  };
  for (const char* text : texts) {
    for (bool input : {true, false}) {
      ACLList fromText, fromLines;
      std::string textError, linesError;
      cpStringArray lines;
      lines.AddSplitLines(text);
      bool textRead = ParseIptables(text, fromText, textError, input);
      EXPECT_EQ(ConvertIptablesToACL(fromLines, linesError, lines, input, false), textRead) << text;
      EXPECT_EQ(linesError, textError) << text;
      EXPECT_EQ(Lines(fromLines), Lines(fromText)) << text;
    }
  }
}

TEST(IptablesParser, ScanListsTheChainsThatRead) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"-A INPUT -j ACCEPT\n", {"INPUT"}},
      {":OUTPUT DROP [0:0]\n-A INPUT -j ACCEPT\n", {"INPUT", "OUTPUT"}},
      {"-A OUTPUT -j ACCEPT\nFOO\n", {"OUTPUT"}},
      // A chain refused for a jump is offered, so that its import says why.
      {"-A INPUT -j ACCEPT\n-A OUTPUT -j REJECT\n-A OUTPUT -j CHECKS\n", {"INPUT", "OUTPUT"}},
      {"-A INPUT -j ACCEPT\n-A OUTPUT -j CHECKS\n-A OUTPUT -j MORE\n", {"INPUT", "OUTPUT"}},
      {"hostname router1\n", {}},
      // Comments alone are no chain, and a text without a rule line is no rule set.
      {"# INPUT\n-F INPUT\n-A FORWARD -j ACCEPT\n# more\n", {"INPUT"}},
      {"# set firewall family inet filter f term t then accept\n# another comment\n", {}},
      {"# generated\n:INPUT DROP [0:0]\nCOMMIT\n", {}},
      // Only the filter table's chains are offered.
      {"*mangle\n:INPUT ACCEPT [0:0]\n-A INPUT -j MARK --set-mark 1\nCOMMIT\n", {}},
      {"*filter\n:FORWARD DROP [0:0]\n-A FORWARD -j ACCEPT\nCOMMIT\n", {}},
      // A saved filter table is offered whatever its count of failing lines.
      {"*filter\n-A INPUT -j ACCEPT\n-A INPUT -m limit -j ACCEPT\n-A INPUT -m limit -j ACCEPT\nCOMMIT\n",
       {"INPUT"}},
  };
  for (const Case& c : cases) {
    cpStringArray lines, names;
    ASSERT_TRUE(lines.AddSplitLines(c.text));
    EXPECT_EQ(!c.names.empty(), IptablesScanAccessLists(names, lines)) << c.text;
    std::vector<std::string> got;
    for (unsigned int i = 0; i < names.size(); i++) got.push_back(names[i]);
    EXPECT_EQ(c.names, got) << c.text;
  }
}

class IptablesParserFile : public TempDirTest {};

TEST_F(IptablesParserFile, ReadsFilesAndReportsUnreadableOnes) {
  ACLList list;
  std::string error = "earlier";
  EXPECT_FALSE(ConvertIptablesToACL(list, error, Path("missing"), true, false));
  EXPECT_EQ("Error reading file", error);

  FILE* file = fopen(Path("rules").c_str(), "w");
  ASSERT_NE(nullptr, file);
  fputs(kGenerated, file);
  fclose(file);
  ASSERT_TRUE(ConvertIptablesToACL(list, error, Path("rules"), false, false));
  EXPECT_EQ((TextLines{"Permit udp Any port 53(dns) to Any port>1023"}), Lines(list));
}

}  // namespace
