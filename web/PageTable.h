#ifndef VANTREL_WEB_PAGETABLE_H
#define VANTREL_WEB_PAGETABLE_H

#include <cstdint>
#include <string>

#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "web/FormFields.h"
#include "web/Markup.h"

class cpStringTable;

// How PageTable lays its cells out. Border and cell spacing stay 0 and the
// width 99 percent.
class TableOptions {
 public:
  virtual ~TableOptions() {}

  void SetRowMajor(bool rowMajor) { mRowMajor = rowMajor; }
  void SetColorRows(bool colorRows) { mColorRows = colorRows; }
  void SetCellPadding(unsigned int padding) { mCellPadding = padding; }
  // Markup put right after the opening tag, as given.
  void SetHeadings(const Markup& headings) { mHeadings = headings; }

  bool RowMajor() const { return mRowMajor; }
  bool ColorRows() const { return mColorRows; }
  const Markup& Headings() const { return mHeadings; }
  uint32_t Border() const { return mBorder; }
  uint32_t CellPadding() const { return mCellPadding; }
  uint32_t CellSpacing() const { return mCellSpacing; }
  uint32_t TablePercentWidth() const { return mTablePercentWidth; }

 private:
  bool mColorRows = false;
  bool mRowMajor = false;
  Markup mHeadings;
  uint32_t mBorder = 0;
  uint32_t mCellPadding = 0;
  uint32_t mCellSpacing = 0;
  uint32_t mTablePercentWidth = 99;
};

// The cells of a table page, gathered in order: text is escaped on its way
// in, and markup goes in only as Markup.
class TableCells {
 public:
  void Text(const std::string& text);
  // A link to the address (as Pages::cgi gives it, already escaped) showing
  // the text, with the title as its tooltip.
  void Link(const Markup& url, const std::string& text, const std::string& title = "");
  void Add(const Markup& markup);
  cpStringArray& Cells() { return mCells; }

 private:
  cpStringArray mCells;
};

// The cells as an HTML table of that many columns (at least 1), filled row by
// row or column by column; the cells are markup and go in unescaped.
Markup PageTable(cpStringArray& cells, unsigned long columns, const TableOptions& options);
inline Markup PageTable(TableCells& cells, unsigned long columns, const TableOptions& options) {
  return PageTable(cells.Cells(), columns, options);
}
// n column tags of equal width in percent.
Markup CreateEvenColTags(unsigned long n);
// The progress box shown while a background page works; the message is
// text.
Markup BarberPole(const std::string& message);
// Rows of the deployment log (columns: id, start, person, comment, result
// code, finish, interface, device, message, result text; at least ten) as a
// table of nine columns under the given heading markup, each row with a
// details button and its hidden details. Log values are outside text
// (device output, comments): every one is escaped, after shortening. A failed
// row's result name (code 3) stands in the "errortext" style.
Markup PrintLogTable(cpStringTable& table, const Markup& headings);

#endif
