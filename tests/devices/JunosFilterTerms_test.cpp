/*
 * Checks how Junos filter text becomes a list of terms and how two such lists are compared.
 * JunosFilterTerms takes configuration text and a path of nested blocks, and yields each term's
 * name with its statements flattened to one line apiece. JunosTermDifference takes two lists of
 * that form and words the difference, so a sent filter and a router's read-back can be compared
 * despite their different layout. Both tests are tables of cases run in a loop, with SCOPED_TRACE
 * naming the case that failed.
 */
#include "devices/JunosFilterTerms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Block headers from the outermost inward, one element a level, so "family inet" is a single step.
// The "replace:" marker in kSent stands between two levels but is no step of the path.
const std::vector<std::string> kGroupPath = {"groups", "G", "firewall", "family inet", "filter F"};

// The generator's form, as loaded: inside a replaced group, lists in
// brackets, comments and markers around the statements.
const char kSent[] =
    "apply-groups G;\ngroups {\nreplace:\nG {\nfirewall {\nfamily inet {\n\tfilter F {\n"
    "\t\t/* list comment */\n"
    "\t\tterm ACL1 {\n\t\t\tfrom {\n\t\t\t\tsource-address {\n\t\t\t\t\t10.0.0.0/8;\n"
    "\t\t\t\t\t10.1.0.0/16 except;\n\t\t\t\t}\n\t\t\t\tprotocol [tcp udp ];\n"
    "\t\t\t\tdestination-port [80 ];\n\t\t\t\t/*DNS-FROM*/\n\t\t\t}\n"
    "\t\t\tthen {\n\t\t\t\tcount \"permit_tcp_any\";\n\t\t\t\taccept;/*DNS-THEN*/\n\t\t\t}\n\t\t}\n"
    "\t\tterm ACL2 {\n\t\t\tthen {\n\t\t\t\tdiscard;\n\t\t\t}\n\t\t}\n"
    "\t}\n}\n}\n\t\tpolicy-options {\n\t\t\t\tprefix-list ACL1-IN-SRC {\n\t\t\t\t\t10.2.0.0/16;\n"
    "\t\t\t\t}\n\t\t}\n}\n}\n";

// Terms keep the order of the text, while the statements within a term are sorted. A list gives
// one statement a value: "protocol [tcp udp ]" becomes "from protocol tcp" and "from protocol
// udp". Quotes and comments are dropped, and the prefix-list outside the filter adds nothing.
const std::vector<JunosTerm> kSentTerms = {
    {"ACL1",
     {"from destination-port 80", "from protocol tcp", "from protocol udp", "from source-address 10.0.0.0/8",
      "from source-address 10.1.0.0/16 except", "then accept", "then count permit_tcp_any"}},
    {"ACL2", {"then discard"}},
};

TEST(JunosFilterTerms, ReadsTheSentFilterAndTheRoutersDisplayAlike) {
  const struct {
    const char* name;
    const char* text;
    // Empty when the terms stand at the top level of the text, as in a read-back of the filter
    // alone.
    std::vector<std::string> path;
    std::vector<JunosTerm> terms;
  } cases[] = {
      {"the generator's file", kSent, kGroupPath, kSentTerms},
      // A router lists one value without brackets, writes "then accept;"
      // for a block of one action, shows its inheritance notes and orders
      // statements its own way.
      {"the router's read-back",
       "##\n## 'ACL1' was inherited from group 'G'\n##\nterm ACL1 {\n    from {\n        protocol [ udp tcp ];\n"
       "        source-address {\n            10.1.0.0/16 except;\n            10.0.0.0/8;\n        }\n"
       "        destination-port 80;\n    }\n    then {\n        accept;\n        count permit_tcp_any;\n    }\n}\n"
       "term ACL2 {\n    then discard;\n}\n",
       {}, kSentTerms},
      {"a router's own term comes first", "term web {\n from {\n protocol tcp;\n }\n then accept;\n}\nterm ACL2;\n", {},
       {{"web", {"from protocol tcp", "then accept"}}, {"ACL2", {}}}},
      {"an inactive term is not in effect", "inactive: term web {\n then accept;\n}\nterm ACL2 {\n then discard;\n}\n",
       {}, {{"ACL2", {"then discard"}}}},
      {"another family's filter of the name is not the filter",
       "firewall {\n family inet6 {\n filter F {\n term v6 { then accept; }\n }\n }\n"
       " family inet {\n filter F {\n term v4 { then discard; }\n }\n }\n}\n",
       {"firewall", "family inet", "filter F"}, {{"v4", {"then discard"}}}},
      {"nothing at the path", "firewall {\n family inet {\n filter G {\n term a;\n }\n }\n}\n",
       {"firewall", "family inet", "filter F"}, {}},
      {"a dual engine's marker line", "term a {\n then accept;\n}\n\n{master}\n", {}, {{"a", {"then accept"}}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<JunosTerm> terms = JunosFilterTerms(test.text, test.path);
    // Must stop the test on a mismatch: the loop below indexes the expected terms by the count of
    // those read.
    ASSERT_EQ(terms.size(), test.terms.size());
    for (size_t i = 0; i < terms.size(); ++i) {
      EXPECT_EQ(terms[i].name, test.terms[i].name);
      EXPECT_EQ(terms[i].statements, test.terms[i].statements);
    }
  }
}

// Names are compared by position before statements, so an extra term in front is reported as term
// 1 with both counts. Within a term, at most three statements are spelled out: five extra ones
// read as three "and 2 more".
TEST(JunosFilterTerms, TheDifferenceNamesWhatIsNotAsSent) {
  // Statements are written in sorted order here and in the cases, as JunosFilterTerms yields them.
  const std::vector<JunosTerm> sent = {{"ACL1", {"from protocol tcp", "then discard"}}, {"ACL2", {"then accept"}}};
  const struct {
    const char* name;
    std::vector<JunosTerm> inEffect;
    const char* difference;
  } cases[] = {
      {"the same", sent, ""},
      {"a router's term before the list's",
       {{"web", {"then accept"}}, sent[0], sent[1]},
       "term 1 in effect is web, the list's is ACL1 (3 terms in effect, 2 in the list)"},
      {"a term after the list's", {sent[0], sent[1], {"web", {}}},
       "term 3 in effect is web, the list's is none (3 terms in effect, 2 in the list)"},
      {"no filter", {}, "term 1 in effect is none, the list's is ACL1 (0 terms in effect, 2 in the list)"},
      {"a statement changed",
       {{"ACL1", {"from protocol tcp", "then accept"}}, sent[1]},
       "term ACL1 lacks then discard and has then accept"},
      {"a statement added", {{"ACL1", {"from port 80", "from protocol tcp", "then discard"}}, sent[1]},
       "term ACL1 has from port 80"},
      {"many statements, a few shown",
       {{"ACL1", {"from a 1", "from a 2", "from a 3", "from a 4", "from a 5", "from protocol tcp", "then discard"}},
        sent[1]},
       "term ACL1 has from a 1; from a 2; from a 3 and 2 more"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The order of the arguments matters: "lacks" names what the first list alone holds, "has"
    // what the second alone holds.
    EXPECT_EQ(JunosTermDifference(sent, test.inEffect), test.difference);
  }
}

}  // namespace
