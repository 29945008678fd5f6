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
      {"-A INPUT -p icmp --icmp-type echo -j ACCEPT", "Permit icmp Any to Any echo", ""},
      {"-A INPUT -p icmp --icmp-type 300 -j ACCEPT", nullptr, "\"300\" is not understood"},
      {"-A INPUT -p icmp --icmp-type 8/0/1 -j ACCEPT", nullptr, "\"8/0/1\" is not understood"},
      {"-A INPUT -p tcp --icmp-type 8 -j ACCEPT", nullptr, "\"--icmp-type\" needs a matching \"-p\" protocol"},
      {"-A INPUT -p 112 -j DROP", "Deny vrrp Any to Any", ""},
      {"-A INPUT -p 256 -j ACCEPT", nullptr, "\"256\" is not understood"},
      {"-A INPUT -s 10.1.2.3 -d 2001:db8::/32 -j DROP", "Deny ip 10.1.2.3/32 to 2001:db8::/32", ""},
      {"-A INPUT -s somehost -j ACCEPT", nullptr, "\"somehost\" is not understood"},
      {"-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT", "Permit tcp Any to Any established", ""},
      {"-A INPUT -m conntrack --ctstate ESTABLISHED -p tcp -j ACCEPT", "Permit tcp Any to Any established", ""},
      {"-A INPUT -p udp -m state --state ESTABLISHED -j ACCEPT", nullptr,
       "Connection state (\"ESTABLISHED\") is imported for TCP rules only"},
      {"-A INPUT -m state --state NEW -j ACCEPT", "Permit ip Any to Any", ""},
      {"-A INPUT -p tcp -m state --state NEW,ESTABLISHED -j ACCEPT", "Permit tcp Any to Any", ""},
      {"-A INPUT -m conntrack --ctstate RELATED -j ACCEPT", "Permit tcp Any to Any established", ""},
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
// read refuses the chain: left out, it would let through what it stops. User
// chains are named, and jumps to them refuse the chain too.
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
      "-A LOGDROP -j DROP\n"
      "COMMIT\n";
  ACLList list;
  std::string error;
  EXPECT_FALSE(ParseIptables(text, list, error));
  EXPECT_EQ(0u, list.CountList());
  EXPECT_EQ(
      "Parsing Line: -A INPUT -i eth0 -j DROP\n Rules for one interface (\"eth0\") are not imported: the list would "
      "apply to every interface.\n"
      "Parsing Line: -A INPUT -j LOGDROP\n Jump to chain \"LOGDROP\" is not imported.\n"
      "Parsing Line: -A INPUT -p tcp --syn -j ACCEPT\n \"--syn\" is not understood by this converter.\n"
      "Chain \"LOGDROP\" is a user chain: its rules are not imported.\n"
      "Chain \"EXTRA\" is a user chain: its rules are not imported.\n"
      "List not imported: these entries deny traffic and cannot be read:\n"
      "  line 6: -A INPUT -i eth0 -j DROP\n"
      "  line 7: -A INPUT -j LOGDROP\n",
      error);
  // The same chains read as OUTPUT: nothing of OUTPUT fails, the chains are named.
  ACLList output;
  EXPECT_TRUE(ParseIptables(text, output, error, /*input=*/false));
  EXPECT_EQ(
      "Chain \"LOGDROP\" is a user chain: its rules are not imported.\n"
      "Chain \"EXTRA\" is a user chain: its rules are not imported.\n",
      error);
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
      {"-A INPUT -j ACCEPT\n-A OUTPUT -j CHECKS\n-A OUTPUT -j MORE\n", {"INPUT"}},
      {"hostname router1\n", {}},
      // Comments alone are no chain, and a text without a rule line is no rule set.
      {"# INPUT\n-F INPUT\n-A FORWARD -j ACCEPT\n# more\n", {"INPUT"}},
      {"# set firewall family inet filter f term t then accept\n# another comment\n", {}},
      {"# generated\n:INPUT DROP [0:0]\nCOMMIT\n", {}},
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
