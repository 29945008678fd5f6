#include "web/PageTable.h"

#include <cstdio>

std::string PageTable(cpStringArray& cells, unsigned long columns, const TableOptions& options) {
  if (columns == 0) columns = 1;
  unsigned long count = cells.size();
  unsigned long rows = count / columns + (count % columns != 0 ? 1 : 0);
  char open[160];
  char width[40] = "";
  if (options.TablePercentWidth() != 0) snprintf(width, sizeof width, " width='%u%%'", options.TablePercentWidth());
  snprintf(open, sizeof open, "<table border='%u' cellpadding='%u' cellspacing='%u'%s>", options.Border(),
           options.CellPadding(), options.CellSpacing(), width);
  std::string text = open;
  text += options.Headings();
  for (unsigned long row = 0; row < rows; ++row) {
    if (options.ColorRows()) {
      text += row % 2 != 0 ? "<tr class='odd'>" : "<tr class='even'>";
    } else {
      text += "<tr>";
    }
    for (unsigned long column = 0; column < columns; ++column) {
      unsigned long index = options.RowMajor() ? row * columns + column : column * rows + row;
      text += "<td>";
      if (index < count) text += cells.Get(static_cast<uint32_t>(index));
      text += "</td>";
    }
    text += "</tr>\n";
  }
  return text + "</table>";
}

cpString CreateEvenColTags(unsigned long n) {
  cpString tags;
  for (unsigned long i = 0; i < n; ++i) tags += "<col width='" + std::to_string(100 / n) + "%'/>";
  return tags;
}
