/*
 * Checks how two rule lists are compared: which entries match, move, appear, vanish or repeat.
 * Lists are spelled as strings of letters, Fill turns them into entries, and CompareLists runs
 * Compare2 and copies its table and number arrays into standard containers that gtest can compare
 * and print. The HTML report from Compare and the names from ChangeTypeDesc are tested directly.
 */
#include "acl/ACLCompare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "tests/acl/ACLTestUtil.h"

namespace {

// Distinct rules named by a letter: the letter picks the target host.
ACLEntry Letter(char c) {
  std::string host = "10.0.0." + std::to_string(c);
  return Rule(ACLPermit, 6, "0.0.0.0", 0, host.c_str(), 32, 80, 80);
}

void Fill(ACLList& list, const char* letters) {
  for (const char* c = letters; *c; ++c) Add(list, Letter(*c));
}

std::vector<int> Numbers(const cpNumberArray& array) {
  std::vector<int> numbers;
  for (uint32_t i = 0; i < array.size(); ++i) numbers.push_back(array.Get(i));
  return numbers;
}

std::vector<std::string> Rows(const cpStringTable& table) {
  std::vector<std::string> rows;
  for (uint32_t r = 0; r < table.Height(); ++r) {
    rows.push_back(std::string(table.Get(0, r)) + "|" + table.Get(1, r) + "|" + table.Get(2, r));
  }
  return rows;
}

struct Comparison {
  std::vector<std::string> rows;
  std::vector<int> first, second, partners;
};

Comparison CompareLists(ACLList& before, ACLList& after) {
  cpStringTable table;
  cpNumberArray first, second, partners;
  EXPECT_TRUE(Compare2(before, table, first, second, partners, after));
  return {Rows(table), Numbers(first), Numbers(second), Numbers(partners)};
}

}  // namespace

TEST(ACLCompare, ResultTable) {
  // first and second hold a code per entry of their list; partners holds, per entry of the second
  // list, a zero-based index into the first, or -1. For abc -> cab, c has index 2 in the first
  // list, so partners is {2, 0, 1}. The move is marked in second, while first stays 0.
  struct Case {
    const char* before;
    const char* after;
    std::vector<std::string> rows;
    std::vector<int> first, second, partners;
  } cases[] = {
      {"abc", "abc", {}, {0, 0, 0}, {0, 0, 0}, {0, 1, 2}},
      {"abc", "cab", {"3|3|1"}, {0, 0, 0}, {3, 0, 0}, {2, 0, 1}},
      {"abc", "abcde", {"|1|4 - 5"}, {0, 0, 0}, {0, 0, 0, 1, 1}, {0, 1, 2, -1, -1}},
      {"abcde", "ade", {"2 - 3|2|"}, {0, 2, 2, 0, 0}, {0, 0, 0}, {0, 3, 4}},
      {"", "ab", {"|1|1 - 2"}, {}, {1, 1}, {-1, -1}},
      {"ab", "", {"1 - 2|2|"}, {2, 2}, {}, {}},
      {"abc", "axc", {"|1|2", "2|2|"}, {0, 2, 0}, {0, 1, 0}, {0, -1, 2}},
      // The shorter of two swapped stretches is the one moved.
      {"abcde", "deabc", {"4 - 5|3|1 - 2"}, {0, 0, 0, 0, 0}, {3, 3, 0, 0, 0}, {3, 4, 0, 1, 2}},
      {"abcd", "cdab", {"3 - 4|3|1 - 2"}, {0, 0, 0, 0}, {3, 3, 0, 0}, {2, 3, 0, 1}},
      // A repeat is a duplicate copy; the first occurrence keeps its code.
      {"abc", "abcb", {"2|3|4", "2|4|4"}, {0, 0, 0}, {0, 0, 0, 4}, {0, 1, 2, 1}},
      {"abcd", "abcdbc", {"2 - 3|3|5 - 6", "2 - 3|4|5 - 6"}, {0, 0, 0, 0}, {0, 0, 0, 0, 4, 4}, {0, 1, 2, 3, 1, 2}},
  };
  for (const Case& c : cases) {
    ACLList before, after;
    Fill(before, c.before);
    Fill(after, c.after);
    Comparison r = CompareLists(before, after);
    std::string label = std::string(c.before) + " -> " + c.after;
    EXPECT_EQ(c.rows, r.rows) << label;
    EXPECT_EQ(c.first, r.first) << label;
    EXPECT_EQ(c.second, r.second) << label;
    EXPECT_EQ(c.partners, r.partners) << label;
  }
}

TEST(ACLCompare, WhatCountsAsAChange) {
  ACLList before, after;
  Add(before, Letter('a')).SetNotes("old note");
  Add(before, Comment("text"));
  Add(before, Letter('b'));
  Add(after, Letter('a')).mLog = true;
  Add(after, Comment("text"));
  Add(after, Letter('b')).SetExpiration(2000000000u);
  Comparison r = CompareLists(before, after);
  EXPECT_EQ((std::vector<std::string>{"|1|3", "3|2|"}), r.rows);
  ACLList renamed;
  Add(renamed, Letter('a'));
  Add(renamed, Comment("other text"));
  Add(renamed, Letter('b'));
  ACLList original;
  Add(original, Letter('a'));
  Add(original, Comment("text"));
  Add(original, Letter('b'));
  EXPECT_EQ((std::vector<std::string>{"|1|2", "2|2|"}), CompareLists(original, renamed).rows);
}

TEST(ACLCompare, ChangeTypeDesc) {
  const char* expected[] = {"None", "None", "New", "Deleted", "Moved", "Duplicate Copy", "Duplicate Copy"};
  // The table starts at code -1, hence the index code + 1.
  for (int code = -1; code <= 5; ++code) EXPECT_STREQ(expected[code + 1], ChangeTypeDesc(code)) << code;
}

TEST(ACLCompare, HtmlReport) {
  ACLList before, after;
  Fill(before, "abc");
  Fill(after, "cabd");
  cpBuffer brief;
  ASSERT_TRUE(Compare(before, brief, after, "one.acl", "two.acl", true));
  EXPECT_EQ(
      "1 Matching Line --> List 1 Line 3 --> List 2 Line 1 \n<BR>\n"
      "2 Matching Lines --> List 1 Lines 1 - 2 --> List 2 Lines 2 - 3\n<BR>\n"
      "<FONT COLOR=\"#00aa11\">List 1 Line 3 may have been moved to a different location in list 2 Line 1\n<BR>\n"
      "</FONT>"
      "<FONT COLOR=\"#0000FF\">Line 4 is only in list 2\n<BR>\n</FONT>",
      std::string(brief.c_str(), brief.length()));
  EXPECT_EQ(3u, before.CountList());

  Add(before, Comment("<b>&"));
  cpBuffer full;
  ASSERT_TRUE(Compare(before, full, after, "<one>", "two.acl", false));
  std::string html(full.c_str(), full.length());
  EXPECT_EQ(0u, html.find("<HTML>\n<HEAD>\n<TITLE>ACCESS LIST COMPARISON</TITLE>\n</HEAD>"));
  EXPECT_NE(std::string::npos, html.find("List 1 File is: &#60;one&#62;<BR>\n"));
  EXPECT_NE(std::string::npos, html.find("<FONT COLOR=\"#FF0000\">Line 4 from List 1 was not used in list 2\n"));
  EXPECT_NE(std::string::npos, html.find("<FONT COLOR=\"#FF0000\">4:  (&#60;b&#62;&#38;)</FONT><BR>\n"));
  // The prefix is the line in list 2, a colon and the matching line in list 1, or N without a
  // match: 1:3 is the moved c, 4:N the added d.
  EXPECT_NE(std::string::npos, html.find("<FONT COLOR=\"#00aa11\">1:3 Permit tcp"));
  EXPECT_NE(std::string::npos, html.find("<FONT COLOR=\"#0000FF\">4:N Permit tcp"));
  EXPECT_NE(std::string::npos, html.find("\n2:1 Permit tcp"));
  // The closing tags and their newline are 15 characters, so this requires the report to end with
  // them.
  EXPECT_EQ(html.size() - 15, html.rfind("</BODY>\n</HTML>"));
}
