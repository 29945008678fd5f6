/*
 * Checks the text helpers that generators share: splitting notes into remark lines, stripping
 * characters from names and text, validating names for commands, and describing an entry in a
 * message. The tests pin exact strings and limits, so a change in what is dropped, cut or escaped
 * shows up here.
 */
#include "translate/GeneratorText.h"

#include <gtest/gtest.h>

#include "tests/translate/TranslateTestUtil.h"

namespace {

// Fails the calling test if RemarkLines reports failure, yet still returns the lines for
// comparison.
TextLines Remarks(const char* text, unsigned int max) {
  cpStringArray lines;
  EXPECT_TRUE(RemarkLines(text, max, lines));
  return ToLines(lines);
}

TEST(GeneratorText, RemarkLinesEndAtEveryLineBreakAndLoseControlCharacters) {
  // CR LF counts as one break, while a lone CR or LF is a break of its own; the blank line between
  // three and four is dropped.
  EXPECT_EQ(TextLines({"one", "two", "three", "four"}), Remarks("one\r\ntwo\rthree\n\nfour", 100));
  EXPECT_EQ(TextLines({"a", "end"}), Remarks("a\r\nend", 100));
  // A device takes no remark without text: lines left empty or blank go.
  EXPECT_EQ(TextLines({}), Remarks("", 100));
  EXPECT_EQ(TextLines({"x"}), Remarks("x\n", 100));
  EXPECT_EQ(TextLines({"y"}), Remarks("  \n??\n\t\ny", 100));
  EXPECT_EQ(TextLines({"belltabesc"}), Remarks("bell\atab\tesc\x1b\x7f", 100));
  EXPECT_EQ(TextLines({"why not"}), Remarks("why? not?", 100));
  // The limit applies to each source line and cuts rather than wraps: with 3, abcdef keeps abc and
  // loses def, and de fits whole.
  EXPECT_EQ(TextLines({"abc", "de"}), Remarks("abcdef\nde", 3));
  EXPECT_EQ(TextLines({"caf\xc3\xa9"}), Remarks("caf\xc3\xa9", 100));
}

TEST(GeneratorText, NameCharacters) {
  std::string name = " web\tservers?\r\nexit\x01";
  RemoveNonNameCharacters(name);
  EXPECT_EQ("webserversexit", name);
  std::string text = "a\rb\nc\x7f d";
  // Unlike the name filter above, this one keeps the space; removed characters leave no gap
  // behind.
  RemoveControlCharacters(text);
  EXPECT_EQ("abc d", text);
}

TEST(GeneratorText, CommandNames) {
  struct Case {
    std::string name;
    bool allowEmpty;
    bool ok;
  } cases[] = {
      {"web-in", false, true},
      {"101", false, true},
      {"", true, true},
      {"", false, false},
      {"a b", false, false},
      {"a\nshutdown", false, false},
      {"a\r", false, false},
      {"a?", false, false},
      {"a\"b", false, false},
      {"caf\xc3\xa9", false, false},
      {std::string(241, 'x'), false, true},
      {std::string(242, 'x'), false, false},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(c.ok, CheckCommandName("list name", c.name, kMaxCommandName, c.allowEmpty, message)) << c.name;
    // The message must be empty exactly when the name is accepted, so callers can show it on
    // failure.
    EXPECT_EQ(c.ok, message.empty()) << message;
  }
  std::string message;
  CheckCommandName("list name", "a\nb", 10, false, message);
  // The rejected name is quoted with its line break written as a backslash and n, which keeps the
  // message on one line.
  EXPECT_NE(std::string::npos, message.find("\"a\\nb\"")) << message;
}

TEST(GeneratorText, EntriesAreNamedByTheirPlaceInTheCallersList) {
  ACLList list = MakeList({Rule(ACLPermit, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0),
                           Rule(ACLDeny, kProtoTCP, "10.1.1.0", 24, "0.0.0.0", 0, 80, 80)});
  ACLList* sublist = list.GetSublistByID(3, true);
  sublist->Push(new ACLEntry(Rule(ACLDeny, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0)));
  // Numbering comes before the descriptions, which count from 1: GetEntry(1) is entry 2.
  NumberForMessages(list);
  EXPECT_EQ("entry 2 (Deny tcp 10.1.1.0/24 to Any port 80(http))", DescribeEntry(list, *list.GetEntry(1)));
  // A find result of 0 means the description begins with this text.
  EXPECT_EQ(0u, DescribeEntry(list, *sublist->GetList()).find("a rule of a sub-list (Deny"))
      << DescribeEntry(list, *sublist->GetList());
  ACLEntry noted = Noted(Rule(ACLDeny, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0), "a\r\nb");
  EXPECT_EQ(std::string::npos, DescribeEntry(list, noted).find_first_of("\r\n"));
}

}  // namespace
