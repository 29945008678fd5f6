/*
 * Turns a flat list of cells into an HTML table, and a deployment log into such a list. Text is
 * escaped while the cells are gathered, because PageTable copies each cell into the page as it
 * stands. PrintLogTable adds nine cells per log row and has them laid out in row-major order; the
 * first cell carries the full details in a hidden input, so the shortened columns lose nothing.
 */
#include "web/PageTable.h"

#include <cstdio>
#include <cstring>

#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "base/cpsStrings.h"
#include "web/CgiPage.h"
#include "web/Pages.h"

namespace {

// Columns of a deployment log row.
enum LogColumn : uint32_t {
  kStart = 1,
  kPerson = 2,
  kComment = 3,
  kResultCode = 4,
  kFinish = 5,
  kInterface = 6,
  kDevice = 7,
  kMessage = 8,
  kResultText = 9,
  // One past the last index, so a table at least this wide has every column named above.
  kLogColumns = 10,
};

const int kLogCellLimit = 15;

std::string LogValue(const cpStringTable& table, LogColumn column, uint32_t row) {
  const char* text = table.Get(column, row);
  // A std::string must not be built from a null pointer, so a missing value reads as empty.
  return text ? text : "";
}

// The result name, in the error style for a failed deployment (code 3).
std::string ResultCell(const cpStringTable& table, uint32_t row) {
  std::string name = HtmlText(LogValue(table, kResultText, row));
  if (LogValue(table, kResultCode, row) != "3") return name;
  return "<div class='errortext'>" + name + "</div>";
}

std::string LogDetails(const cpStringTable& table, uint32_t row) {
  auto value = [&](LogColumn column) { return HtmlText(LogValue(table, column, row)); };
  std::string message = value(kMessage);
  // Done after the escaping, or the inserted break tags would be escaped too and show as text.
  cpsChangeLineFeeds(message, "<br/>");
  return "<b>Start:</b> " + value(kStart) + "<br/>\n<b>Finish:</b> " + value(kFinish) + "<br/>\n<b>Device:</b> " +
         value(kDevice) + "<br/>\n<b>Interface:</b> " + value(kInterface) + "<br/>\n<b>Person:</b> " + value(kPerson) +
         "<br/>\n<b>Comment:</b> " + value(kComment) + "<br/>\n<b>Result:</b> " + ResultCell(table, row) +
         "<br/>\n<b>Message:</b> " + message;
}

// The details are markup with escaped log values, and are escaped once more to stand in the value
// attribute. Reading the attribute undoes one layer: an ampersand in the log, escaped twice here,
// reads back escaped once and so is still text when used as markup. Both ids end in the row
// number, which pairs the button with its content.
std::string DetailsCell(const cpStringTable& table, uint32_t row) {
  std::string number = std::to_string(row);
  return "<a id='detailsbutton" + number +
         "' href='#' title='Show All Details of this entry'><img src='/images/details.png' alt='Details' /></a>"
         "<input type='hidden' id='detailscontent" +
         number + "' value='" + HtmlText(LogDetails(table, row)) + "' />";
}

}  // namespace

void TableCells::Text(const std::string& text) { mCells.PushCopy(HtmlText(text)); }

void TableCells::Link(const Markup& url, const std::string& text, const std::string& title) {
  mCells.PushCopy(Pages::Link(url, text, title).Html());
}

void TableCells::Add(const Markup& markup) { mCells.PushCopy(markup.Html()); }

Markup PageTable(cpStringArray& cells, unsigned long columns, const TableOptions& options) {
  // Keeps the division and remainder below from dividing by zero.
  if (columns == 0) columns = 1;
  unsigned long count = cells.size();
  // Rounded up: 10 cells in 4 columns make 2 full rows and 1 for the rest.
  unsigned long rows = count / columns + (count % columns != 0 ? 1 : 0);
  // The fixed text takes 47 characters, three ten-digit numbers add 30 and the width attribute at
  // most 20, so the tag fits.
  char open[160];
  char width[40] = "";
  if (options.TablePercentWidth() != 0) snprintf(width, sizeof width, " width='%u%%'", options.TablePercentWidth());
  snprintf(open, sizeof open, "<table border='%u' cellpadding='%u' cellspacing='%u'%s>", options.Border(),
           options.CellPadding(), options.CellSpacing(), width);
  // Room for every cell and its markup at once: a page of records is mostly
  // this table, and a text grown by doubling is copied again at each step.
  size_t size = strlen(open) + options.Headings().Html().size() + sizeof "</table>" +
                rows * (sizeof "<tr class='even'></tr>\n" + columns * sizeof "<td></td>");
  for (uint32_t i = 0; i < count; ++i) size += strlen(cells.Get(i));
  std::string text;
  text.reserve(size);
  text += open;
  text += options.Headings().Html();
  for (unsigned long row = 0; row < rows; ++row) {
    if (options.ColorRows()) {
      text += row % 2 != 0 ? "<tr class='odd'>" : "<tr class='even'>";
    } else {
      text += "<tr>";
    }
    for (unsigned long column = 0; column < columns; ++column) {
      // With 10 cells in 4 columns and 3 rows, row 1 takes cells 4 to 7 in row-major order, but
      // cells 1, 4, 7 and 10 by columns. Index 10 is past the end, so that place becomes an empty
      // cell and the row keeps its full width.
      unsigned long index = options.RowMajor() ? row * columns + column : column * rows + row;
      text += "<td>";
      if (index < count) text += cells.Get(static_cast<uint32_t>(index));
      text += "</td>";
    }
    text += "</tr>\n";
  }
  text += "</table>";
  return Markup(std::move(text));
}

Markup CreateEvenColTags(unsigned long n) {
  Markup tags;
  // Whole percents, rounded down: 3 columns get 33 each. For n of 0 the loop body does not run, so
  // nothing is divided by zero.
  for (unsigned long i = 0; i < n; ++i) tags += Markup("<col width='") + std::to_string(100 / n) + "%'/>";
  return tags;
}

Markup BarberPole(const std::string& message) {
  return Markup("<table><tr><td>\n<img src='/images/proganim.gif' alt='Progress' />\n</td><td>\n<p>") + message +
         "</p>\n</td></tr></table>\n";
}

Markup PrintLogTable(cpStringTable& table, const Markup& headings) {
  cpStringArray cells;
  // A table with too few columns gives no rows, so no column past its width is read. The headings
  // are still returned, and an error is logged only if the table holds something.
  uint32_t rows = table.Width() >= kLogColumns ? table.Height() : 0;
  if (rows == 0 && table.size() > 0) cpLogError("deployment log table of %u columns not shown", table.Width());
  for (uint32_t row = 0; row < rows; ++row) {
    auto whole = [&](LogColumn column) { return HtmlText(LogValue(table, column, row)); };
    auto shortened = [&](LogColumn column) {
      // Cut before escaping, since a cut through escaped text could split an entity.
      return HtmlText(CgiPage::LimitText(LogValue(table, column, row), kLogCellLimit));
    };
    // These nine cells must match the headings and the column count passed to PageTable below; one
    // more or less would shift every later row.
    for (const std::string& cell :
         {DetailsCell(table, row), whole(kStart), whole(kFinish), shortened(kDevice), shortened(kInterface),
          whole(kPerson), shortened(kComment), ResultCell(table, row), shortened(kMessage)})
      cells.PushCopy(cell);
  }
  TableOptions options;
  options.SetHeadings(headings);
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(1);
  return PageTable(cells, 9, options);
}
