#include "translate/JunosSetForm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The form is told from the lines where they lie, ended as the import cuts
// them: "\r\n", a lone "\r" or "\n"; a block anywhere makes the text
// hierarchical.
TEST(JunosSetForm, TellsTheFormLineByLine) {
  struct Case {
    std::string text;
    bool setForm;
  } cases[] = {
      {"set firewall family inet filter F term t then accept\n", true},
      {"set firewall family inet filter F term t then accept", true},
      {"set system host-name r1\r\nset  \tfirewall family inet filter F term t then accept\r\n", true},
      {"set system host-name r1\rset firewall family inet filter F term t then accept\r", true},
      {"set apply-groups G\n", true},
      {"set system host-name r1\nset interfaces-x y\n", false},
      // A "set" without a word names nothing, whatever the next line holds.
      {"set \nfirewall {\n", false},
      {"set\nfirewall x\n", false},
      {"set firewall family inet filter F term t then accept\nfirewall {\n}\n", false},
      {"set firewall family inet filter F term t then accept\rfirewall { \t\r", false},
      {"firewall {\n filter F { term t { then accept; } }\n}\nset firewall family inet filter F\n", false},
      {"", false},
      {"\r\n\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.setForm, junos::IsSetForm(c.text)) << c.text;
}

}  // namespace
