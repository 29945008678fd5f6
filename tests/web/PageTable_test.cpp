/*
 * Pins the exact HTML of the table helpers: the general cell grid, the even column tags, the
 * progress box and the deployment log table. Inputs are plain string arrays or TableCells, and
 * most results are compared character by character, so a change in spacing or quoting shows up
 * here. The log table cases feed rows of ten cells, including hostile text, and check how each
 * value is shortened and escaped in its cell and again in the hidden details value.
 */
#include "web/PageTable.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/cpStringTable.h"

namespace {

TEST(PageTableTest, FillsRowsOrColumnsAndPadsTheLastRow) {
  cpStringArray cells;
  // Seven cells in three columns need three rows and leave two places to pad. The percent sign
  // must come through unchanged.
  for (const char* cell : {"a", "b", "c", "d", "e", "f", "100%"}) cells.PushCopy(cell);
  TableOptions options;
  options.SetRowMajor(true);
  EXPECT_EQ(
      "<table border='0' cellpadding='0' cellspacing='0' width='99%'><tr><td>a</td><td>b</td><td>c</td></tr>\n"
      "<tr><td>d</td><td>e</td><td>f</td></tr>\n<tr><td>100%</td><td></td><td></td></tr>\n</table>",
      PageTable(cells, 3, options).Html());
  // Filled by columns, the first column takes a, b, c and the second d, e, f, so 100% tops the
  // third and the two empty cells fall below it.
  options.SetRowMajor(false);
  options.SetColorRows(true);
  options.SetCellPadding(3);
  options.SetHeadings(Markup("<tr><th>H</th></tr>"));
  EXPECT_EQ(
      "<table border='0' cellpadding='3' cellspacing='0' width='99%'><tr><th>H</th></tr>"
      "<tr class='even'><td>a</td><td>d</td><td>100%</td></tr>\n<tr class='odd'><td>b</td><td>e</td><td></td></tr>\n"
      "<tr class='even'><td>c</td><td>f</td><td></td></tr>\n</table>",
      PageTable(cells, 3, options).Html());
  // Without cells the table keeps its headings and has no rows, not even a padded one.
  cpStringArray none;
  EXPECT_EQ("<table border='0' cellpadding='3' cellspacing='0' width='99%'><tr><th>H</th></tr></table>",
            PageTable(none, 5, options).Html());
  // Integer division gives 100 / 6 = 16, so the six widths add up to 96 and not to 100.
  EXPECT_EQ(
      "<col width='16%'/><col width='16%'/><col width='16%'/><col width='16%'/><col width='16%'/>"
      "<col width='16%'/>",
      CreateEvenColTags(6).Html());
  // Zero columns must yield an empty string.
  EXPECT_EQ("", CreateEvenColTags(0).Html());
}

}  // namespace

namespace {

TEST(PageTableTest, BarberPole) {
  EXPECT_EQ(
      "<table><tr><td>\n<img src='/images/proganim.gif' alt='Progress' />\n</td><td>\n<p>Loading 50%</p>\n"
      "</td></tr></table>\n",
      BarberPole("Loading 50%").Html());
}

// Columns: id, start, person, comment, result code, finish, interface,
// device, message, result text.
void AddLogRow(cpStringTable& table, std::initializer_list<const char*> row) {
  // Appends cell by cell. Rows exist only through the table's width, so SetWidth(10) comes first
  // and each call passes exactly ten texts.
  for (const char* cell : row) table.PushCopy(cell);
}

TEST(PageTableTest, LogTableShortensThenEscapesEveryCell) {
  const Markup headings("<tr><th>Details</th></tr>");
  cpStringTable table;
  table.SetWidth(10);
  // A log without entries still shows its headings.
  EXPECT_EQ("<table border='0' cellpadding='1' cellspacing='0' width='99%'>" + headings.Html() + "</table>",
            PrintLogTable(table, headings).Html());
  AddLogRow(table, {"7", "01/02 10:00", "al", "fix", "0", "01/02 10:01", "ge-0/0/0", "core", "ok\r\nline 2", "Done"});
  // The second row puts markup, a quote and an ampersand into the outside texts. The device and
  // the message are also long enough to be cut.
  AddLogRow(table, {"8", "s", "<i>eve</i>", "a & b <script>", "1", "f", "if'x", "r1&2-abcdefghijklmnopq",
                    "<img src=x onerror=alert(1)>", "<b>Failed</b>"});
  std::string html = PrintLogTable(table, headings).Html();

  // The details are an HTML fragment stored in an attribute, so their own tags appear escaped
  // once. The line break in the message turns into a br tag here, while the table cell below keeps
  // the raw line break.
  std::string firstDetails =
      "&#60;b&#62;Start:&#60;/b&#62; 01/02 10:00&#60;br/&#62;\n&#60;b&#62;Finish:&#60;/b&#62; 01/02 "
      "10:01&#60;br/&#62;\n"
      "&#60;b&#62;Device:&#60;/b&#62; core&#60;br/&#62;\n&#60;b&#62;Interface:&#60;/b&#62; ge-0/0/0&#60;br/&#62;\n"
      "&#60;b&#62;Person:&#60;/b&#62; al&#60;br/&#62;\n&#60;b&#62;Comment:&#60;/b&#62; fix&#60;br/&#62;\n"
      "&#60;b&#62;Result:&#60;/b&#62; Done&#60;br/&#62;\n&#60;b&#62;Message:&#60;/b&#62; ok&#60;br/&#62;line 2";
  std::string firstRow =
      "<tr class='even'><td><a id='detailsbutton0' href='#' title='Show All Details of this entry'>"
      "<img src='/images/details.png' alt='Details' /></a><input type='hidden' id='detailscontent0' value='" +
      firstDetails +
      "' /></td><td>01/02 10:00</td><td>01/02 10:01</td><td>core</td><td>ge-0/0/0</td><td>al</td><td>fix</td>"
      "<td>Done</td><td>ok\r\nline 2</td></tr>\n";
  EXPECT_EQ(0u, html.find("<table border='0' cellpadding='1' cellspacing='0' width='99%'>" + headings.Html() + firstRow))
      << html;

  // Outside text never becomes markup, neither in a cell nor in the details
  // the page's script shows: there it is escaped twice, once as a value and
  // once for the attribute.
  std::string secondCells =
      "<td>s</td><td>f</td><td>r1&#38;2-abcdefg...</td><td>if&#39;x</td><td>&#60;i&#62;eve&#60;/i&#62;</td>"
      "<td>a &#38; b &#60;script&#62;</td><td>&#60;b&#62;Failed&#60;/b&#62;</td><td>&#60;img src=x o...</td></tr>\n"
      "</table>";
  // Rows are numbered from 0, and the number ties the button to its hidden content. Row classes
  // alternate, starting with even.
  EXPECT_NE(std::string::npos, html.find("<tr class='odd'><td><a id='detailsbutton1'")) << html;
  // Shortening comes before escaping: the device keeps its first 12 characters, r1&2-abcdefg, plus
  // three dots. Cutting the escaped text could split an entity and would count its characters.
  EXPECT_NE(std::string::npos, html.find(secondCells)) << html;
  // Twice escaped: the sign < first becomes &#60; and the ampersand of that becomes &#38; in the
  // attribute.
  EXPECT_NE(std::string::npos, html.find("&#38;#60;script&#38;#62;")) << html;
  // The details hold the full device name, which the cell cuts.
  EXPECT_NE(std::string::npos, html.find("Device:&#60;/b&#62; r1&#38;#38;2-abcdefghijklmnopq")) << html;
  for (const char* raw : {"<script", "<img src=x", "<i>", "<b>Failed", "if'x"})
    EXPECT_EQ(std::string::npos, html.find(raw)) << raw;
}

// A failed deployment (code 3) shows its escaped result name in the error
// style, in its cell and in its details; other codes stay plain.
TEST(PageTableTest, LogTableMarksFailedRows) {
  cpStringTable table;
  table.SetWidth(10);
  // The fifth cell is the result code and the tenth the result name shown for it.
  AddLogRow(table, {"1", "s", "al", "n", "3", "f", "ge-0", "core", "m", "Failed <x>"});
  AddLogRow(table, {"2", "s", "al", "n", "2", "f", "ge-0", "core", "m", "In Progress"});
  std::string html = PrintLogTable(table, Markup()).Html();
  EXPECT_NE(std::string::npos, html.find("<td><div class='errortext'>Failed &#60;x&#62;</div></td>")) << html;
  // The div is the table's own markup and is escaped once for the attribute, while the result name
  // inside it is escaped twice.
  EXPECT_NE(std::string::npos,
            html.find("Result:&#60;/b&#62; &#60;div class=&#39;errortext&#39;&#62;Failed &#38;#60;x&#38;#62;"))
      << html;
  EXPECT_NE(std::string::npos, html.find("<td>In Progress</td>")) << html;
  // Searching from the second row's button onwards skips the first row's error style.
  EXPECT_EQ(std::string::npos, html.find("errortext", html.find("detailsbutton1"))) << html;
}

}  // namespace

namespace {

// A table page hands over its values; only what it wraps as markup stays markup.
TEST(PageTableTest, CellsAreTextUnlessMarkedAsMarkup) {
  TableCells cells;
  cells.Text("<b>x</b> & y");
  // The address is handed over as Markup and must already be escaped, so its &#38; stays as it is.
  // The link text is plain and gets escaped.
  cells.Link(Markup("vantrel?page=a&#38;id=1"), "it's <new>", "Edit");
  cells.Add(Markup("<img src='/images/plus.png' alt='' />"));
  TableOptions options;
  options.SetRowMajor(true);
  EXPECT_EQ("<table border='0' cellpadding='0' cellspacing='0' width='99%'><tr>"
            "<td>&#60;b&#62;x&#60;/b&#62; &#38; y</td>"
            "<td><a href='vantrel?page=a&#38;id=1' title='Edit' >it&#39;s &#60;new&#62;</a></td>"
            "<td><img src='/images/plus.png' alt='' /></td></tr>\n</table>",
            PageTable(cells, 3, options).Html());
}

}  // namespace
