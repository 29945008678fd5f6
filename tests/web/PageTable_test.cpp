#include "web/PageTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageTableTest, FillsRowsOrColumnsAndPadsTheLastRow) {
  cpStringArray cells;
  for (const char* cell : {"a", "b", "c", "d", "e", "f", "100%"}) cells.PushCopy(cell);
  TableOptions options;
  options.SetRowMajor(true);
  EXPECT_EQ(
      "<table border='0' cellpadding='0' cellspacing='0' width='99%'><tr><td>a</td><td>b</td><td>c</td></tr>\n"
      "<tr><td>d</td><td>e</td><td>f</td></tr>\n<tr><td>100%</td><td></td><td></td></tr>\n</table>",
      PageTable(cells, 3, options));
  options.SetRowMajor(false);
  options.SetColorRows(true);
  options.SetCellPadding(3);
  options.SetHeadings("<tr><th>H</th></tr>");
  EXPECT_EQ(
      "<table border='0' cellpadding='3' cellspacing='0' width='99%'><tr><th>H</th></tr>"
      "<tr class='even'><td>a</td><td>d</td><td>100%</td></tr>\n<tr class='odd'><td>b</td><td>e</td><td></td></tr>\n"
      "<tr class='even'><td>c</td><td>f</td><td></td></tr>\n</table>",
      PageTable(cells, 3, options));
  cpStringArray none;
  EXPECT_EQ("<table border='0' cellpadding='3' cellspacing='0' width='99%'><tr><th>H</th></tr></table>",
            PageTable(none, 5, options));
  EXPECT_EQ("<col width='16%'/><col width='16%'/><col width='16%'/><col width='16%'/><col width='16%'/>"
            "<col width='16%'/>",
            std::string(CreateEvenColTags(6)));
  EXPECT_EQ("", std::string(CreateEvenColTags(0)));
}

}  // namespace
