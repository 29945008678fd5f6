/*
 * Feeds small Junos configurations to the converter and compares the numbered rule lines, the
 * messages and the success flag with exact expected text. Most tests go through Convert, which
 * runs ConvertJuniperData on a fresh list and lets the result take the printed form; Term supplies
 * the filter around a single term body. One term often gives several rules, so the expected
 * strings also fix their order, their numbering and where the term's name is printed. The later
 * tests turn to terms left out, filters refused as a whole, filters that name other filters, and
 * exceptions copied along with their rules.
 */
#include "translate/JunosParser.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpStringArray.h"
#include "tests/translate/JunosConversion.h"
#include "translate/JunosSetForm.h"

namespace {

// Take runs after a failed conversion too, so lines shows whatever reached the list; the tests of
// refused filters need this to see that no rule got through. The default name F is the one Term
// gives its filter.
Converted Convert(const std::string& text, const std::string& filter = "F", bool ipv6 = false) {
  Converted result;
  ACLList list;
  result.ok = ConvertJuniperData(list, result.messages, text.c_str(), filter, ipv6);
  result.Take(list);
  return result;
}

// A filter F holding one term t with the given body.
std::string Term(const std::string& body) { return "firewall { filter F { term t { " + body + " } } }"; }

TEST(JunosParser, MatchConditionsMultiplyRules) {
  struct Case {
    // Body of the term only, as Term adds the braces around it.
    const char* term;
    const char* expected;
  } cases[] = {
      {"from { protocol tcp; destination-port [ 80 443 ]; } then accept;",
       "1: Permit tcp Any to Any port 80(http) (t)\n2: Permit tcp Any to Any port 443(https)\n"},
      {"from { source-address { 10.0.0.1/32; 10.0.0.2/32; } destination-address { 10.1.0.0/16; 10.2.0.0/16; } } "
       "then accept;",
       "1: Permit ip 10.0.0.1/32 to 10.1.0.0/16 (t)\n2: Permit ip 10.0.0.2/32 to 10.1.0.0/16\n"
       "3: Permit ip 10.0.0.1/32 to 10.2.0.0/16\n4: Permit ip 10.0.0.2/32 to 10.2.0.0/16\n"},
      {"from { source-address { 10.0.0.0/8; 10.1.0.0/16 except; } } then accept;",
       "1: Permit ip 10.0.0.0/8 to Any (t)\n2: --Except Source 10.1.0.0/16\n"},
      {"from { source-address { 10.1.0.0/16 except; 10.0.0.0/8; } } then accept;",
       "1: Permit ip 10.0.0.0/8 to Any (t)\n2: --Except Source 10.1.0.0/16\n"},
      {"from { address 10.1.1.1/32; } then accept;",
       "1: Permit ip 10.1.1.1/32 to Any (t)\n2: Permit ip Any to 10.1.1.1/32\n"},
      // JUNOS's own protocol keywords: "ipip" is IP in IP, protocol 4.
      {"from { protocol [ ipip gre ]; } then discard;", "1: Deny ipinip Any to Any (t)\n2: Deny gre Any to Any\n"},
      {"from { protocol [ 6-8 ]; } then accept;",
       "1: Permit tcp Any to Any (t)\n2: Permit st Any to Any\n3: Permit egp Any to Any\n"},
      {"from { protocol icmp; icmp-type [ echo-request time-exceeded ]; } then accept;",
       "1: Permit icmp Any to Any echo (t)\n2: Permit icmp Any to Any time-exceeded\n"},
      {"from { protocol tcp; tcp-established; } then accept;", "1: Permit tcp Any to Any established (t)\n"},
      {"from { destination-port 80; } then accept;",
       "1: Permit tcp Any to Any port 80(http) (t)\n2: Permit udp Any to Any port 80(http) (t)\n"},
      {"from { protocol tcp; destination-port-except [ 22 23 ]; } then accept;",
       "1: Permit tcp Any to Any (t)\n2: --Except Destination port 22(ssh)\n3: --Except Destination port 23(telnet)\n"},
      {"from { protocol udp; port 53; } then accept;",
       "1: Permit udp Any port 53(dns) to Any (t)\n2: Permit udp Any to Any port 53(dns)\n"},
      // ICMP types or ports beside a protocol without them match none of its packets.
      {"from { protocol [ icmp udp ]; icmp-type 0-1; } then accept;",
       "1: Permit icmp Any to Any echo-reply (t)\n2: Permit icmp Any to Any 1/*\n"},
      {"from { protocol [ tcp icmp ]; destination-port 22; } then accept;", "1: Permit tcp Any to Any port 22(ssh) (t)\n"},
      // Conditions only one protocol's packets meet name that protocol.
      {"from { tcp-established; } then accept;", "1: Permit tcp Any to Any established (t)\n"},
      {"from { icmp-type echo-request; } then accept;", "1: Permit icmp Any to Any echo (t)\n"},
      // A condition written twice joins its values, block or one line.
      {"from { source-address { 10.0.0.1/32; } protocol tcp; source-address 10.0.0.2/32; } then { count c; accept; }",
       "1: Permit tcp 10.0.0.1/32 to Any count (t)\n2: Permit tcp 10.0.0.2/32 to Any count\n"},
      {"from { destination-port 80; protocol udp; destination-port [ 53 ]; } then accept;",
       "1: Permit udp Any to Any port 80(http) (t)\n2: Permit udp Any to Any port 53(dns)\n"},
  };
  // Conditions that leave the direction open, address and port, give one rule for the source and
  // one for the destination, since a packet may match on either side. A numeric range gives one
  // rule for each number in it, so protocol 6-8 makes three.
  for (const Case& c : cases) {
    Converted result = Convert(Term(c.term));
    EXPECT_TRUE(result.ok) << c.term;
    EXPECT_EQ(c.expected, result.lines) << c.term;
  }
}

// Count, log, policer or forwarding-class without a deciding action still give a Permit rule. Both
// discard and reject become Deny, and log and syslog are printed alike as log. An unknown action
// in front of discard does not keep the discard from being read.
TEST(JunosParser, ActionsStopAtTheFirstThatAnswers) {
  struct Case {
    const char* then;
    const char* expected;
  } cases[] = {
      {"then accept;", "1: Permit ip Any to Any\n"},
      {"", "1: Permit ip Any to Any\n"},
      {"then count c;", "1: Permit ip Any to Any count\n"},
      {"then { log; syslog; }", "1: Permit ip Any to Any log\n"},
      {"then { policer p; forwarding-class fc; }", "1: Permit ip Any to Any\n"},
      {"then { reject tcp-reset; }", "1: Deny ip Any to Any\n"},
      {"then discard;", "1: Deny ip Any to Any\n"},
      {"then { count c; accept; }", "1: Permit ip Any to Any count\n"},
      // Marking actions count wherever they stand.
      {"then { accept; count c; }", "1: Permit ip Any to Any count\n"},
      {"then { discard; log; }", "1: Deny ip Any to Any log\n"},
      {"then { syslog; discard; }", "1: Deny ip Any to Any log\n"},
      {"then next term;", ""},
      {"then routing-instance;", "1: Permit ip Any to Any\n"},
      {"then routing-instance vrf-a;", "1: Permit ip Any to Any\n"},
      {"then { frobnicate; discard; }", "1: Deny ip Any to Any\n"},
  };
  for (const Case& c : cases) {
    // The term is called ACL7 because a name made of ACL and a number is not printed as a remark,
    // which keeps the expected lines short; the next test shows that plain ACL is printed. The
    // filter stands here without a firewall block around it, which the converter accepts as well.
    Converted result = Convert("filter F { term ACL7 { " + std::string(c.then) + " } }");
    EXPECT_TRUE(result.ok) << c.then;
    EXPECT_EQ(c.expected, result.lines) << c.then;
  }
}

// A comment in front of a term becomes an entry of its own, here number 1, and shifts the rules
// after it; a comment inside the term becomes the remark on its rule. Either way it takes the
// place of the term's name, so neither t1 nor t2 is printed. The braces within the second comment
// must not be counted as a block, or term t2 would end in the wrong place.
TEST(JunosParser, TermNamesAndComments) {
  Converted result = Convert(
      "firewall { family inet { filter F {\n"
      "  /* allow web */\n"
      "  term t1 { from { protocol tcp; destination-port 80; } then accept; }\n"
      "  term t2 { from { protocol udp; /* dns { here } */ destination-port 53; } then accept; }\n"
      "  term ACL12 { then discard; }\n"
      "  term ACL { then discard; }\n"
      "} } }");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ("F", result.name);
  EXPECT_EQ(
      "1:  (allow web)\n"
      "2: Permit tcp Any to Any port 80(http)\n"
      "3: Permit udp Any to Any port 53(dns) (dns { here })\n"
      "4: Deny ip Any to Any\n"
      "5: Deny ip Any to Any (ACL)\n",
      result.lines);
}

// A comment kept as a remark keeps letters of any script; control
// characters, a comment's own line ends among them, become blanks.
TEST(JunosParser, CommentsKeepUTF8LettersAndBlankControls) {
  // Each control character turns into exactly one blank and runs are not squeezed: the line end
  // and the five blanks after it leave six blanks in the remark. Blanks next to the comment marks
  // are trimmed.
  Converted result = Convert(
      "firewall { family inet { filter F {\n"
      "  /* Z\xC3\xBCrich web\tservers\n     \xCE\xA9 east */\n"
      "  term t1 { from { protocol tcp; /* S\xC3\xA3o\x01Paulo */ destination-port 80; } then accept; }\n"
      "} } }");
  EXPECT_TRUE(result.ok) << result.messages;
  EXPECT_EQ(
      "1:  (Z\xC3\xBCrich web servers      \xCE\xA9 east)\n"
      "2: Permit tcp Any to Any port 80(http) (S\xC3\xA3o Paulo)\n",
      result.lines);
}

// The ipv6 flag chooses the family: a filter under family inet6 is found only with the flag set,
// while one outside any family is found with either value. Filter names are compared with regard
// to case, so f does not find F.
TEST(JunosParser, FindsTheFilterOnlyWhereItMayStand) {
  const std::string inet6Only = "firewall { family inet6 { filter F { term a { then accept; } } } }";
  EXPECT_FALSE(Convert(inet6Only).ok);
  EXPECT_TRUE(Convert(inet6Only, "F", true).ok);
  const std::string noFamily = "firewall { filter F { term a { then accept; } } }";
  EXPECT_TRUE(Convert(noFamily).ok);
  EXPECT_TRUE(Convert(noFamily, "F", true).ok);
  EXPECT_FALSE(Convert(noFamily, "f").ok);
  Converted grouped =
      Convert("groups { G { firewall { family inet { filter F { term a { then accept; } } } } } } apply-groups G;");
  EXPECT_TRUE(grouped.ok);
  EXPECT_EQ("1: Permit ip Any to Any (a)\n", grouped.lines);
  // A text that holds the filter nowhere fails without a message, while a filter defined only in a
  // group that is not applied gets one naming the group. A caller can tell the two apart by that.
  Converted missing = Convert("system { host-name r1; }");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ("", missing.messages);
  // A group's filter is in effect only where the group is applied, and
  // groups do not hold groups.
  const std::string filter = "firewall { family inet { filter F { term a { then accept; } } } }";
  Converted notApplied = Convert("groups { G { " + filter + " } }");
  EXPECT_FALSE(notApplied.ok);
  EXPECT_EQ("Filter F not found in effect: group G defines it but is not applied there\n", notApplied.messages);
  // Both group names are applied, so nothing but the nesting can keep the filter from being found.
  EXPECT_FALSE(Convert("groups { a { groups { b { " + filter + " } } } } apply-groups [ a b ];").ok);
  // A quoted group name may hold a blank and has to match as one name in the apply-groups list.
  // The x beside it is a name no group has, and it must not spoil the lookup.
  EXPECT_TRUE(Convert("groups { \"a b\" { " + filter + " } } apply-groups [ x \"a b\" ];").ok);
}

TEST(JunosParser, PrefixListsBecomeAddresses) {
  // The tag "replace:" before HOSTS must not hide the list from the reader, as term a depends on
  // it.
  const std::string config =
      "policy-options {\n"
      "  prefix-list NETS { 10.0.0.0/8; 192.168.0.0/16; }\n"
      "  prefix-list EMPTY { }\n"
      "  replace: prefix-list HOSTS { 172.16.1.1/32; }\n"
      "}\n"
      "firewall { filter F {\n"
      "  term a { from { source-prefix-list NETS; destination-prefix-list { HOSTS; } protocol tcp; } then accept; }\n"
      "  term b { from { source-prefix-list EMPTY; } then accept; }\n"
      "  term c { from { source-prefix-list { NETS; HOSTS except; } } then discard; }\n"
      "} }";
  Converted result = Convert(config);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ("", result.messages);
  EXPECT_EQ(
      "1: Permit tcp 10.0.0.0/8 to 172.16.1.1/32 (a)\n"
      "2: Permit tcp 192.168.0.0/16 to 172.16.1.1/32 (a)\n"
      "3: Deny ip 10.0.0.0/8 to Any (c)\n"
      "4: --Except Source 172.16.1.1/32\n"
      "5: Deny ip 192.168.0.0/16 to Any (c)\n"
      "6: --Except Source 172.16.1.1/32\n",
      result.lines);
}

TEST(JunosParser, TermsThatCannotBeReadAreReportedAndLeftOut) {
  // All the bad terms accept, so they are left out one by one and the import still succeeds. The
  // bracket left open in term open and the stray brace in term semicolon must not swallow what
  // follows: term good has to come out as a term of its own.
  const std::string config =
      "policy-options { prefix-list PATH { apply-path \"x\"; } }\n"
      "firewall { filter F {\n"
      "  term missing { from { source-prefix-list NOPE; } then accept; }\n"
      "  term unreadable { from { source-address { www.example.com; } } then accept; }\n"
      "  term open { from { source-port [ 80 ; } then accept; }\n"
      "  term path { from { destination-prefix-list PATH; } then accept; }\n"
      "  term semicolon { from { protocol tcp {;} } then accept; }\n"
      "  term block { from { protocol { tcp; } } then accept; }\n"
      "  term far { from { protocol tcp; destination-port 70000; } then accept; }\n"
      "  term turned { from { protocol tcp; source-port 200-100; } then accept; }\n"
      "  term good { from { protocol tcp; } then accept; }\n"
      "} }";
  Converted result = Convert(config);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ("1: Permit tcp Any to Any (good)\n", result.lines);
  // The messages are searched for one at a time, so neither their order nor other text between
  // them matters here. Term open has no entry in this list; that it was left out shows only in the
  // rule lines above.
  for (const char* message :
       {"Error parsing network: apply-path \"x\"\n", "Unable to find or parse prefix-list NOPE\n",
        "Unable to find or parse prefix-list PATH\n", "Term unreadable left out: source-address ",
        "Term semicolon left out: match condition protocol tcp is not supported\n",
        "Term block left out: protocol  tcp{}  cannot be read or gives too many rules\n",
        // A port past 65535 or a range given high to low names no port.
        "Term far left out: destination-port 70000", "Term turned left out: source-port 200-100"}) {
    EXPECT_NE(std::string::npos, result.messages.find(message)) << message << " in " << result.messages;
  }
  // An ICMP code means nothing without a type, so the converter takes type 8, echo:
  // host-unreachable is code 1, which prints as 8/1. This term is kept and the assumption
  // reported, unlike the terms above.
  Converted warned = Convert(Term("from { protocol icmp; icmp-code host-unreachable; } then accept;"));
  EXPECT_EQ("1: Permit icmp Any to Any 8/1 (t)\n", warned.lines);
  EXPECT_EQ("Warning, ICMP Code without Type .. Assuming Type Echo\n", warned.messages);
}

// A match condition this reader does not know would be dropped, and the term
// would then match more than the device does: the term is left out instead.
// A term left out that accepts only narrows the filter; one that discards,
// rejects or does what this reader does not know refuses the whole filter,
// which would otherwise let through what the device stops.
TEST(JunosParser, TermsLeftOutNeverWidenTheFilter) {
  // The whole of term frag goes, not just the condition that cannot be read. Keeping protocol tcp
  // alone would accept every tcp packet where the device accepts fragments only.
  Converted permit = Convert(
      "filter F { term frag { from { is-fragment; protocol tcp; } then accept; } "
      "term rest { then discard; } }");
  EXPECT_TRUE(permit.ok);
  EXPECT_EQ("1: Deny ip Any to Any (rest)\n", permit.lines);
  EXPECT_EQ("Term frag left out: match condition is-fragment is not supported\n", permit.messages);

  struct Case {
    const char* terms;
    // The complete text in order: a line for each term left out, then the refusal listing the
    // terms that deny, with the line each one starts on.
    const char* messages;
  } refused[] = {
      // Lines count from the filter's; comments keep the lines they span.
      {"\n/* two\n lines */ term frag {\n from { is-fragment; protocol tcp; } then discard; } term rest { then accept; }",
       "Term frag left out: match condition is-fragment is not supported\n"
       "List not imported: these entries deny traffic and cannot be read:\n  line 3: term frag\n"},
      {"term a { from { protocol tcp; destination-port 22; } then { next-ip 10.0.0.1/32; } } term b { then accept; }",
       "Term a left out: action next-ip 10.0.0.1/32 is not supported\n"
       "List not imported: these entries deny traffic and cannot be read:\n  line 1: term a\n"},
      {"term a { from { source-prefix-list missing; } then reject; }\n# b\nterm b { from { dscp ef; } then discard; }",
       "Unable to find or parse prefix-list missing\n"
       "Term a left out: source-prefix-list missing cannot be read or gives too many rules\n"
       "Term b left out: match condition dscp is not supported\n"
       "List not imported: these entries deny traffic and cannot be read:\n  line 1: term a\n  line 3: term b\n"},
  };
  for (const Case& c : refused) {
    Converted result = Convert("filter F { " + std::string(c.terms) + " }");
    EXPECT_FALSE(result.ok) << c.terms;
    // A refusal withholds the readable terms too. In the first case term rest accepts everything,
    // and importing it alone would let the discarded fragments through.
    EXPECT_EQ("", result.lines) << c.terms;
    EXPECT_EQ(c.messages, result.messages) << c.terms;
  }
  // The router skips an inactive term as well, so a discard in it stops nothing on the device.
  // Leaving it out therefore does not refuse the filter, though it is still reported.
  Converted inactive = Convert("filter F { inactive: term a { then discard; } term b { then accept; } }");
  EXPECT_TRUE(inactive.ok);
  EXPECT_EQ("1: Permit ip Any to Any (b)\n", inactive.lines);
  EXPECT_EQ("Term a left out: it is inactive\n", inactive.messages);
  // "next term" decides nothing, so leaving such a term out changes nothing.
  Converted next = Convert("filter F { term n { from { is-fragment; } then next term; } term r { then discard; } }");
  EXPECT_TRUE(next.ok);
}

// A term "filter NAME;" runs NAME's terms in its place; when none decides, the
// router goes on with the next term. The terms are read in place, whether
// NAME stands before or after the filter that names it.
TEST(JunosParser, FilterReferencesReadTheNamedTermsInPlace) {
  const std::string block = "filter BLOCK { term ten { from { source-address 10.0.0.0/8; } then discard; } }\n";
  const std::string outer = "filter F { term web { from { protocol tcp; destination-port 80; } then accept; }\n"
                            " term inc { filter BLOCK; }\n term rest { then accept; } }\n";
  // The place of the reference decides the order, not the place of the definition: the rule from
  // BLOCK stands between web and rest whichever filter comes first. It is named after its own term
  // ten, not after inc, the term that refers to it.
  const std::string expected =
      "1: Permit tcp Any to Any port 80(http) (web)\n2: Deny ip 10.0.0.0/8 to Any (ten)\n"
      "3: Permit ip Any to Any (rest)\n";
  for (const std::string& filters : {block + outer, outer + block}) {
    Converted result = Convert("firewall { family inet { " + filters + " } }");
    EXPECT_TRUE(result.ok) << result.messages;
    EXPECT_EQ(expected, result.lines) << filters;
  }
  // The same two filters as set commands, with BLOCK defined last. Turned into blocks first, they
  // have to give the same rules as the block notation.
  cpStringArray setLines;
  for (const char* line :
       {"set firewall family inet filter F term web from protocol tcp",
        "set firewall family inet filter F term web from destination-port 80",
        "set firewall family inet filter F term web then accept", "set firewall family inet filter F term inc filter BLOCK",
        "set firewall family inet filter F term rest then accept",
        "set firewall family inet filter BLOCK term ten from source-address 10.0.0.0/8",
        "set firewall family inet filter BLOCK term ten then discard"})
    setLines.PushCopy(line);
  Converted setForm = Convert(junos::SetFormToBlocks(setLines));
  EXPECT_TRUE(setForm.ok) << setForm.messages;
  EXPECT_EQ(expected, setForm.lines);
  // References nest; each filter's terms are read where they are named.
  Converted nested = Convert(
      "firewall { filter F { term a { filter A; } term z { then accept; } }\n"
      " filter A { term b { filter B; } term a2 { from { protocol udp; } then discard; } }\n"
      " filter B { term b1 { from { protocol tcp; } then reject; } } }");
  EXPECT_TRUE(nested.ok) << nested.messages;
  // Reading goes depth first: b is the first term of A, so the tcp rule of B comes first, then A's
  // own udp rule, and last the rule F holds after its reference.
  EXPECT_EQ("1: Deny tcp Any to Any (b1)\n2: Deny udp Any to Any (a2)\n3: Permit ip Any to Any (z)\n", nested.lines);
}

// A reference that cannot be followed would leave a hole where the named
// filter's discards stand: the import is refused, naming the term.
TEST(JunosParser, FilterReferencesThatCannotBeFollowedRefuseTheImport) {
  // In the third case F names A, A names B and B names A again. The message goes to loop, the term
  // that closes the ring, and not to inc, since F itself is no part of the ring. The last case
  // mixes a reference with an action of its own, which is refused rather than having one of the
  // two ignored.
  struct Case {
    const char* filters;
    // Only the beginning of the messages; the refusal of the list follows it.
    const char* message;
  } cases[] = {
      {"filter F { term inc { filter NOPE; } term rest { then accept; } }",
       "Term inc left out: it refers to filter NOPE, which is not defined\n"},
      {"filter F { term inc { filter F; } term rest { then accept; } }",
       "Term inc left out: filter F refers back to itself through it\n"},
      {"filter F { term inc { filter A; } }\nfilter A { term back { filter B; } }\nfilter B { term loop { filter A; } }",
       "Term loop left out: filter A refers back to itself through it\n"},
      {"filter F { term inc { filter A; then accept; } }\nfilter A { term t { then discard; } }",
       "Term inc left out: it names filter A and has conditions or actions of its own\n"},
  };
  for (const Case& c : cases) {
    Converted result = Convert("firewall { " + std::string(c.filters) + " }");
    EXPECT_FALSE(result.ok) << c.filters;
    EXPECT_EQ("", result.lines) << c.filters;
    // Position 0 rather than merely found: the reason has to come before any other message.
    EXPECT_EQ(0u, result.messages.find(c.message)) << c.filters << ": " << result.messages;
    EXPECT_NE(std::string::npos, result.messages.find("List not imported")) << result.messages;
  }
  // The router takes 256 references in a filter, nested ones included; a
  // text with more is no configuration it runs, and would cost the reading
  // the product of its levels.
  std::string terms;
  // Builds terms t0 to t256, which are 257 references. Cutting the text at the last of them, as
  // done below, leaves t0 to t255 and so exactly the 256 allowed.
  for (int i = 0; i < 257; ++i) terms += "term t" + std::to_string(i) + " { filter A; } ";
  const std::string block = "filter A { term a { from { protocol udp; } then discard; } }";
  // All of them name the same filter A, so it is references that are counted and not different
  // filters. Reading A again after it has been finished is no ring and must not be taken for one.
  Converted most = Convert("firewall { filter F { " + terms.substr(0, terms.rfind("term t256")) + "} " + block + " }");
  EXPECT_TRUE(most.ok) << most.messages;
  Converted more = Convert("firewall { filter F { " + terms + "} " + block + " }");
  EXPECT_FALSE(more.ok);
  EXPECT_EQ(0u, more.messages.find("Term t256 left out: filter A is one reference more than the 256")) << more.messages;
}

// Rules copied by a later condition keep the exceptions already attached, so
// the excepted address is refused on every port, not only the first.
TEST(JunosParser, CopiedRulesKeepTheirExceptions) {
  Converted result = Convert(
      Term("from { source-address { 10.0.0.0/8; 10.9.0.0/16 except; } protocol tcp; destination-port [ 80 443 ]; } "
           "then accept;"));
  EXPECT_EQ(
      "1: Permit tcp 10.0.0.0/8 to Any port 80(http) (t)\n"
      "2: --Except Source 10.9.0.0/16\n"
      "3: Permit tcp 10.0.0.0/8 to Any port 443(https)\n"
      "4: --Except Source 10.9.0.0/16\n",
      result.lines);
  // Plain items after an excepted one, and ports without a protocol, too.
  Converted split =
      Convert(Term("from { source-address { 10.0.0.0/8; 10.9.0.0/16 except; 172.16.0.0/12; } destination-port 22; } "
                   "then accept;"));
  EXPECT_EQ(
      "1: Permit tcp 10.0.0.0/8 to Any port 22(ssh) (t)\n"
      "2: --Except Source 10.9.0.0/16\n"
      "3: Permit udp 10.0.0.0/8 to Any port 22(ssh) (t)\n"
      "4: --Except Source 10.9.0.0/16\n"
      // The exception lies outside 172.16.0.0/12, which keeps every address.
      "5: Permit tcp 172.16.0.0/12 to Any port 22(ssh)\n"
      "6: Permit udp 172.16.0.0/12 to Any port 22(ssh)\n",
      split.lines);
}

// A value outside its field makes the term unreadable, and as these terms accept, the conversion
// still succeeds without them. ICMP types and protocol numbers end at 255. The upper bound
// 4294967296 is 2 to the power of 32: cut to 32 bits it would become 0, and the range would pass
// as 0-0. An address block without any address gives no rule either.
TEST(JunosParser, ValueRangesAreHeldToTheirField) {
  for (const char* term : {"from { protocol [ 0-4294967296 ]; } then accept;", "from { icmp-type 256; } then accept;",
                           "from { protocol 300; } then accept;", "from { source-address { } } then accept;"}) {
    Converted result = Convert(Term(term));
    EXPECT_TRUE(result.ok) << term;
    EXPECT_EQ("", result.lines) << term;
  }
  // For icmp alone, 256 types and 256 codes would make 65536 rules. The message names icmp-code,
  // the condition at which the product grew too large, not the ones read before it.
  Converted huge = Convert(Term("from { protocol [ 0-255 ]; icmp-type [ 0-255 ]; icmp-code [ 0-255 ]; } then accept;"));
  EXPECT_EQ("", huge.lines);
  EXPECT_EQ("Term t left out: icmp-code [ 0-255 ] cannot be read or gives too many rules\n", huge.messages);
  EXPECT_EQ("1: Permit icmp Any to Any echo-reply (t)\n2: Permit icmp Any to Any 1/*\n",
            Convert(Term("from { protocol icmp; icmp-type -1; } then accept;")).lines);
}

// A file that cannot be opened fails the call and must leave the caller's messages as they were;
// the text put in beforehand would show both clearing and appending.
TEST(JunosParser, FileForm) {
  ACLList list;
  std::string messages = "kept";
  EXPECT_FALSE(ConvertJuniperFile(list, messages, "/nonexistent/junos.conf", "F", false));
  EXPECT_EQ("kept", messages);
}

}  // namespace
