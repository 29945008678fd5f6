/*
 * Checks the coloured HTML of a list comparison at two levels. The lower tests feed a ListPrinter
 * a change code and a text for each line, call Finish, and compare the exact pieces or the joined
 * text. The upper tests build two lists from strings of letters, one rule per letter, pass them to
 * ListComparisonHtml and cut the summary and both sides out of the report. Expected rule text
 * comes from the list's own PrintEntry, so these tests pin the layout and not the wording of a
 * rule.
 */
#include "pages/lists/ListComparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pages/lists/LetterLists.h"

namespace {

// The pieces a printer holds, in order.
std::vector<std::string> PrinterPieces(ListPrinter& printer) {
  std::vector<std::string> pieces;
  for (const Markup& piece : printer.Pieces()) pieces.push_back(piece.Html());
  return pieces;
}

// Lines named by number fed to a printer, one code each, then finished.
std::string PrintedRuns(const std::vector<int>& codes) {
  ListPrinter printer;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The code is set before the text because it applies to the lines added after it.
    printer.SetType(codes[i]);
    printer.AddEntryText("L" + std::to_string(i + 1));
  }
  printer.Finish();
  return printer.Joined().Html();
}

// The parentheses matter: Codes(2, 6) is six 2s, where braces would make a vector of the two
// numbers.
std::vector<int> Codes(int code, int count) { return std::vector<int>(static_cast<size_t>(count), code); }

// Taking first by value lets the second run be appended to a copy. RunsOf(Codes(1, 7), Codes(3,
// 8)) gives 15 codes, so L1 to L7 have code 1 and L8 to L15 code 3.
std::vector<int> RunsOf(std::vector<int> first, const std::vector<int>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The expected lines "L<from>" .. "L<to>", each ended as the printer ends it.
std::string PrinterLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "L" + std::to_string(i) + "<br/>\n";
  return text;
}

// One mark stands for the whole gap and holds no count: it is the same text whether one line was
// dropped or four.
const char kCut[] = "...<br/>\n";
const std::string kRed = "<FONT COLOR=\"#C70000\">";
const std::string kBlue = "<FONT COLOR=\"#0000FF\">";
const std::string kGreen = "<FONT COLOR=\"#008A0E\">";

// Two neighbouring lines with code 1 share one opening and one closing tag, and lines with code 0
// get none. Comparing the pieces, not the joined text, also pins that the opening tag is handed
// over in three parts.
TEST(ListPrinterTest, ColouredRunOpensAsThreePiecesAndClosesOnce) {
  ListPrinter printer;
  const char* lines[] = {"a", "b", "c", "d", "e"};
  const int codes[] = {0, 0, 1, 1, 0};
  for (int i = 0; i < 5; ++i) {
    printer.SetType(codes[i]);
    printer.AddEntryText(lines[i]);
  }
  printer.Finish();
  EXPECT_EQ((std::vector<std::string>{"a<br/>\n", "b<br/>\n", "<FONT COLOR=\"#", "0000FF", "\">", "c<br/>\n",
                                      "d<br/>\n", "</FONT>", "e<br/>\n"}),
            PrinterPieces(printer));
}

// A run of six is printed whole, and seven is the first length that is cut: L4 goes. With ten, L4
// to L7 go. The count starts again with each run, so in the 7 + 8 case the second run is L8 to L15
// and loses only L11 and L12.
TEST(ListPrinterTest, LongRunsKeepTheirFirstAndLastThreeLines) {
  const struct {
    std::vector<int> codes;
    std::string printed;
  } cases[] = {
      {Codes(2, 6), kRed + PrinterLines(1, 6) + "</FONT>"},
      {Codes(2, 7), kRed + PrinterLines(1, 3) + kCut + PrinterLines(5, 7) + "</FONT>"},
      {Codes(2, 8), kRed + PrinterLines(1, 3) + kCut + PrinterLines(6, 8) + "</FONT>"},
      {Codes(2, 10), kRed + PrinterLines(1, 3) + kCut + PrinterLines(8, 10) + "</FONT>"},
      // Unchanged lines are cut the same way and never coloured.
      {Codes(0, 7), PrinterLines(1, 3) + kCut + PrinterLines(5, 7)},
      {Codes(0, 10), PrinterLines(1, 3) + kCut + PrinterLines(8, 10)},
      // Adjacent runs are cut each by itself, each in its own colour.
      {RunsOf(Codes(1, 7), Codes(3, 8)),
       kBlue + PrinterLines(1, 3) + kCut + PrinterLines(5, 7) + "</FONT>" + kGreen + PrinterLines(8, 10) + kCut +
           PrinterLines(13, 15) + "</FONT>"},
      {RunsOf(Codes(0, 8), Codes(2, 2)), PrinterLines(1, 3) + kCut + PrinterLines(6, 8) + kRed +
                                                   PrinterLines(9, 10) + "</FONT>"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codes.size());
    EXPECT_EQ(c.printed, PrintedRuns(c.codes));
  }
}

TEST(ListPrinterTest, ChangeTypeColors) {
  const int codes[] = {-1, 0, 1, 2, 3, 4, 5};
  const char* colors[] = {"", "", "0000FF", "C70000", "008A0E", "D100D1", ""};
  // Codes outside 1 to 4 must give an empty string and not a null pointer, which EXPECT_STREQ
  // would tell apart from "".
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(colors[i], ChangeTypeColor(codes[i])) << codes[i];
}

// The expected sides use this text as it is while the report escapes its lines, so the letter
// rules must hold nothing that escaping changes.
std::string RuleText(char c) {
  ACLList list;
  ACLEntry& entry = Add(list, LetterRule(c));
  std::string text;
  list.PrintEntry(text, entry);
  return text;
}

std::string Compared(const char* before, const char* after) {
  ACLList first, second;
  FillLetters(first, before);
  FillLetters(second, after);
  return ListComparisonHtml(first, second).Html();
}

std::string SummaryRow(const std::string& font, const char* before, const char* change, const char* after) {
  return "<tr><td>" + font + before + "</FONT></td><td>" + font + change + "</FONT></td><td>" + font + after +
         "</FONT></td></tr>";
}

// The part of the report after the marker up to the next marker (or the end).
std::string Section(const std::string& report, const std::string& from, const std::string& to) {
  size_t start = report.find(from);
  // A missing marker gives a text that names it, so the failed comparison shows what was not found
  // instead of an empty section.
  if (start == std::string::npos) return "no " + from;
  start += from.size();
  // The end marker is searched for only after the start marker. If it is absent, the count is
  // still larger than what remains, and substr stops at the end of the report.
  return report.substr(start, to.empty() ? std::string::npos : report.find(to, start) - start);
}

// The break in front of the second heading belongs to the marker, so the first side compares as
// rule lines and font tags alone.
const char kBeforeMark[] = "<B>Before</B><br/>\n";
const char kAfterMark[] = "<br/><B>After</B><br/>\n";

TEST(ListComparisonTest, ReportShowsSummaryAndBothSides) {
  const std::string line = "<br/>\n";
  auto before = [&](int n, char c) { return std::to_string(n) + ": " + RuleText(c) + line; };
  // An after line holds its new number, then its old one or N: in "abc" to "ac", rule c is printed
  // as "2:3".
  auto after = [&](int n, const char* was, char c) { return std::to_string(n) + ":" + was + " " + RuleText(c) + line; };
  const std::string purple = "<FONT COLOR=\"#D100D1\">";
  // Neighbouring changes of one kind share a row and a font tag, as in "6 - 7". A deleted line is
  // coloured on the before side only, a moved one on the after side only. In "cab" just c counts
  // as moved, though a and b have new numbers too. A second copy of b gets two summary rows but a
  // single colour, purple.
  const struct {
    const char* before;
    const char* after;
    std::vector<std::string> rows;
    std::string beforeSide, afterSide;
  } cases[] = {
      {"abcde",
       "abcdefg",
       {SummaryRow(kBlue, "", "New", "6 - 7")},
       before(1, 'a') + before(2, 'b') + before(3, 'c') + before(4, 'd') + before(5, 'e'),
       after(1, "1", 'a') + after(2, "2", 'b') + after(3, "3", 'c') + after(4, "4", 'd') + after(5, "5", 'e') + kBlue +
           after(6, "N", 'f') + after(7, "N", 'g') + "</FONT>"},
      {"abc",
       "ac",
       {SummaryRow(kRed, "2", "Deleted", "")},
       before(1, 'a') + kRed + before(2, 'b') + "</FONT>" + before(3, 'c'),
       after(1, "1", 'a') + after(2, "3", 'c')},
      {"abc",
       "cab",
       {SummaryRow(kGreen, "3", "Moved", "1")},
       before(1, 'a') + before(2, 'b') + before(3, 'c'),
       kGreen + after(1, "3", 'c') + "</FONT>" + after(2, "1", 'a') + after(3, "2", 'b')},
      {"abc",
       "abcb",
       {SummaryRow(kGreen, "2", "Moved", "4"), SummaryRow(purple, "2", "Duplicate Copy", "4")},
       before(1, 'a') + before(2, 'b') + before(3, 'c'),
       after(1, "1", 'a') + after(2, "2", 'b') + after(3, "3", 'c') + purple + after(4, "2", 'b') + "</FONT>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    std::string report = Compared(c.before, c.after);
    std::string summary = Section(report, "</th></tr>\n", "</table>");
    std::string rows;
    for (const std::string& row : c.rows) rows += row;
    EXPECT_EQ(rows, summary);
    EXPECT_EQ(c.beforeSide, Section(report, kBeforeMark, kAfterMark));
    EXPECT_EQ(c.afterSide, Section(report, kAfterMark, ""));
  }
}

TEST(ListComparisonTest, KeyAlwaysAndSameListsSaySo) {
  const std::string key =
      "<div class='comparehelpinfo'><h3>Key</h3>\n" + kBlue + "Blue lines have been added<br/></FONT>" + kRed +
      "Red lines were deleted<br/></FONT>" + kGreen + "Green lines have moved<br/></FONT>" +
      "<FONT COLOR=\"#D100D1\">Purple lines are added copies<br/></FONT></div>\n<!--end compare key div-->";
  EXPECT_EQ(key + "The Lists are the same!", Compared("abc", "abc"));
  EXPECT_EQ(key + "The Lists are the same!", Compared("", ""));
  std::string report = Compared("ab", "ba");
  // Position 0 pins the key to the very start of the report, ahead of the summary.
  EXPECT_EQ(0u, report.find(key + "<h3>SUMMARY</h3>\n")) << report;
}

// A rule's text reaches the page escaped: a remark can hold markup.
TEST(ListComparisonTest, LinesAreEscaped) {
  ACLList first, second;
  FillLetters(first, "a");
  FillLetters(second, "a");
  // Rule b is in the second list only. Were the lists equal, the report would hold no rule lines
  // and there would be no remark to check.
  Add(second, LetterRule('b')).SetNotes("<script>x</script>");
  std::string report = ListComparisonHtml(first, second).Html();
  EXPECT_EQ(std::string::npos, report.find("<script>")) << report;
  // Finding the escaped form proves that the remark was printed; the check above would also pass
  // if it had been left out.
  EXPECT_NE(std::string::npos, report.find("&#60;script&#62;x")) << report;
}

}  // namespace
