/*
 * Tests cpStringTable, which lays rows and columns over the flat cell list of a cpStringArray: the
 * cell at column c of row r is element r * width + c. Cells that do not fill a last row stay in
 * the list but are not counted in Height, and many cases here pin down what happens to such a
 * partial row. Fill loads a table cell by cell and RowsOf reads the complete rows back for
 * comparison.
 */
#include "base/cpStringTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "tests/base/HexText.h"

namespace {

typedef std::vector<std::vector<std::string>> Rows;

// Leaves out a partial last row, so tests that care about one check it separately through Get or
// size().
Rows RowsOf(const cpStringTable& table) {
  Rows rows;
  for (uint32_t r = 0; r < table.Height(); ++r) {
    rows.emplace_back();
    for (uint32_t c = 0; c < table.Width(); ++c) rows.back().push_back(table.Get(c, r));
  }
  return rows;
}

// The number of cells need not be a multiple of the width; that is how the tests make a partial
// row.
void Fill(cpStringTable& table, uint32_t width, const std::vector<std::string>& cells) {
  table.clear();
  table.SetWidth(width);
  for (const std::string& cell : cells) table.PushCopy(cell);
}

TEST(cpStringTableTest, ShapeAndCellAccess) {
  cpStringTable table;
  EXPECT_EQ(1u, table.Width());
  EXPECT_EQ(0u, table.Height());
  // A width of 0 is raised to 1, so dividing the cell count by the width is always defined.
  table.SetWidth(0);
  EXPECT_EQ(1u, table.Width());

  // Seven cells at width 3 make two rows and one spare cell. Get takes the column first, so (0, 2)
  // is element 6, the "7", and (1, 2) would be element 7, past the end.
  Fill(table, 3, {"1", "2", "3", "4", "5", "6", "7"});
  EXPECT_EQ(2u, table.Height());
  EXPECT_STREQ("7", table.Get(0, 2));
  EXPECT_EQ(nullptr, table.Get(1, 2));
  EXPECT_EQ(6, table.toi(2, 1));
  EXPECT_EQ(0, table.toi(1, 2));
  EXPECT_FALSE(table.assign(1, 2, "x"));
  EXPECT_TRUE(table.assign(1, 1, "x"));
  // Row 2 is the partial one, which does not count as a row, so nothing is deleted.
  table.DeleteRow(2);
  EXPECT_EQ(7u, table.size());
  // Three cells go and the spare one moves up from row 2 to row 1.
  table.DeleteRow(0);
  EXPECT_EQ((Rows{{"4", "x", "6"}}), RowsOf(table));
  EXPECT_STREQ("7", table.Get(0, 1));
}

TEST(cpStringTableTest, RowsAndColumnsAsArrays) {
  cpStringTable table;
  Fill(table, 2, {"a", "1", "b", "x", "c"});
  cpStringArray row;
  ASSERT_TRUE(table.GetRow(row, 1));
  EXPECT_STREQ("x", row.Get(1));
  // A refused row also empties the target, so the cells of the previous call cannot be mistaken
  // for a result.
  EXPECT_FALSE(table.GetRow(row, 2));
  EXPECT_TRUE(row.empty());
  cpStringArray column;
  ASSERT_TRUE(table.GetColumn(column, 0));
  EXPECT_EQ(2u, column.size());
  EXPECT_FALSE(table.GetColumn(column, 2));
  cpNumberArray numbers;
  ASSERT_TRUE(table.GetColumn(numbers, 1));
  // The cell "x" is no number and is left out, not stored as 0, so positions in this array need
  // not match row numbers.
  ASSERT_EQ(1u, numbers.size());
  EXPECT_EQ(1, numbers.Get(0));
}

TEST(cpStringTableTest, ColumnsAreDeletedAndInserted) {
  cpStringTable table;
  Fill(table, 1, {"a", "b"});
  // Deleting the only column removes the cells but keeps the width at its minimum of 1.
  table.DeleteCol(0);
  EXPECT_EQ(1u, table.Width());
  EXPECT_TRUE(table.empty());

  Fill(table, 2, {"a", "b", "c", "d"});
  ASSERT_TRUE(table.AddCol(0));
  EXPECT_EQ((Rows{{"", "a", "b"}, {"", "c", "d"}}), RowsOf(table));

  Fill(table, 2, {"a", "b", "c", "d"});
  ASSERT_TRUE(table.ChangeWidth(3));
  EXPECT_EQ((Rows{{"a", "b", ""}, {"c", "d", ""}}), RowsOf(table));
  ASSERT_TRUE(table.ChangeWidth(1));
  EXPECT_EQ((Rows{{"a"}, {"c"}}), RowsOf(table));

  Fill(table, 2, {"a", "b", "c"});  // partial row of one cell
  // The partial row has one cell and so reaches column 1, where it gets an empty cell as well: a,
  // "", b, c, "" are five.
  ASSERT_TRUE(table.AddCol(1));
  EXPECT_EQ(5u, table.size());
  EXPECT_STREQ("c", table.Get(0, 1));
  EXPECT_STREQ("", table.Get(1, 1));

  Fill(table, 2, {"a", "b", "c"});  // the partial row does not reach the end column
  // The new columns start at index 2, beyond the partial row's single cell, so only the full row
  // is padded: four cells plus "c".
  ASSERT_TRUE(table.ChangeWidth(4));
  EXPECT_EQ((Rows{{"a", "b", "", ""}}), RowsOf(table));
  EXPECT_EQ(5u, table.size());
  EXPECT_FALSE(table.AddCol(5));

  cpStringTable empty;
  ASSERT_TRUE(empty.AddCol(0));
  EXPECT_EQ(2u, empty.Width());
  EXPECT_TRUE(empty.empty());
}

TEST(cpStringTableTest, FromCSVTable) {
  // The widest row sets the width and shorter rows are padded, but a comma at the end of a row
  // adds no column. Quotes wrap a cell only when they open it; in "a\"b,c\nd" the quote comes
  // later, yet the comma and line end after it become text. Skipping empty rows also drops one
  // made only of commas.
  struct Case {
    const char* text;
    bool skipEmpty;
    Rows rows;
  } cases[] = {
      {"\"x,y\",z\nq", false, {{"x,y", "z"}, {"q", ""}}},
      {"\"say \"\"hi\"\"\"", false, {{"say \"hi\""}}},
      {"a\"b,c\nd", false, {{"a\"b,c\nd"}}},
      {"a\n\nb", false, {{"a"}, {""}, {"b"}}},
      {"a\n\nb", true, {{"a"}, {"b"}}},
      {"a\n,\nb", false, {{"a"}, {""}, {"b"}}},
      {"a\n,\nb", true, {{"a"}, {"b"}}},
      {"a,b,", false, {{"a", "b"}}},
      {"a,b\r\nc\rd\n", false, {{"a", "b"}, {"c", ""}, {"d", ""}}},
      {"\"line\r\nbreak\",\"\"", false, {{"line\r\nbreak", ""}}},
      {"\"", false, {{""}}},
      {" \"a\" ,b", false, {{" \"a\" ", "b"}}},
      {"a\nb,c,d", false, {{"a", "", ""}, {"b", "c", "d"}}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    cpStringTable table;
    // The old cells and the width of 4 must both be replaced, even by an empty text.
    Fill(table, 4, {"old", "cells", "x", "y"});
    EXPECT_TRUE(table.FromCSV(c.text, c.skipEmpty));
    EXPECT_EQ(c.rows, RowsOf(table)) << c.text;
  }
}

TEST(cpStringTableTest, ToCSVQuotesOnlyWhatNeedsIt) {
  cpStringTable table;
  Fill(table, 2, {"a\"b", "c", " x ", "", "1,2", "l\nm"});
  std::string csv;
  table.ToCSV(csv);
  // Commas, quotes and line ends call for quoting, and inner quotes are doubled; blanks around a
  // text do not.
  EXPECT_EQ("\"a\"\"b\",c\n x ,\n\"1,2\",\"l\nm\"\n", csv);

  cpStringTable back;
  back.FromCSV(csv, false);
  EXPECT_EQ(RowsOf(table), RowsOf(back));

  // One cell at width 2 is a partial row, which is not written, and the earlier text must be
  // cleared.
  Fill(table, 2, {"lonely"});
  table.ToCSV(csv);
  EXPECT_EQ("", csv);
}

TEST(cpStringTableTest, AddDelimitedKeepsTheWidth) {
  cpStringTable table;
  Fill(table, 2, {"h1", "h2"});
  // Each line is fitted to the existing two columns: "z" is cut off, the blank line is skipped and
  // "u" is padded.
  ASSERT_TRUE(table.AddDelimited("x;y;z\n\nu", ";"));
  EXPECT_EQ((Rows{{"h1", "h2"}, {"x", "y"}, {"u", ""}}), RowsOf(table));
  EXPECT_FALSE(table.AddDelimited("p;q", ""));
  EXPECT_FALSE(table.AddDelimited(nullptr, ";"));
  EXPECT_EQ(6u, table.size());
}

TEST(cpStringTableTest, SortingByKeyColumns) {
  cpStringTable table;
  Fill(table, 2, {"1", "b", "2", "A", "3", "c", "tail"});
  // Whole rows move with their key in column 1, and the partial row stays at the end.
  table.SortCase(1, -1);
  EXPECT_EQ((Rows{{"2", "A"}, {"1", "b"}, {"3", "c"}}), RowsOf(table));
  EXPECT_STREQ("tail", table.Get(0, 3));

  Fill(table, 2, {"b", "3", "a", "1", "a", "2"});
  cpNumberArray keys;
  keys.Push(0);
  // The last flag drops rows whose key repeats, so one of the two "a" rows goes. Which one is not
  // fixed, so only its key is checked.
  table.Sort(keys, true, true);
  ASSERT_EQ(2u, table.Height());
  EXPECT_STREQ("a", table.Get(0, 0));
  EXPECT_EQ((std::vector<std::string>{"b", "3"}), RowsOf(table)[1]);

  Fill(table, 2, {"x", "2", "x", "1", "X", "0"});
  keys.clear();
  keys.Push(0);
  keys.Push(1);
  // The rows with equal first cells are put in order by the second key.
  table.Sort(keys, true, false);
  EXPECT_EQ((Rows{{"X", "0"}, {"x", "1"}, {"x", "2"}}), RowsOf(table));
}

// Each argument points to the first cell pointer of a row, hence the extra level in the cast.
// Negating strcmp reverses the order.
int ByFirstCellDescending(const void* a, const void* b) {
  return -strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

TEST(cpStringTableTest, QsortMovesWholeRows) {
  cpStringTable table;
  Fill(table, 2, {"a", "1", "c", "3", "b", "2"});
  table.qsort(ByFirstCellDescending);
  EXPECT_EQ((Rows{{"c", "3"}, {"b", "2"}, {"a", "1"}}), RowsOf(table));
  EXPECT_EQ(1u, table.FilterTableCase("B", 0, true));
  EXPECT_EQ((Rows{{"b", "2"}}), RowsOf(table));
}

TEST(cpStringTableTest, AlignPadsEachColumnToItsLongestCellPlusOne) {
  cpStringTable table;
  Fill(table, 2, {"ab", "x", "c", "yyy"});
  ASSERT_TRUE(table.Align());
  // The padding adds a blank even to the longest cell: 2 + 1 in the first column, 3 + 1 in the
  // second.
  EXPECT_EQ((Rows{{"ab ", "x   "}, {"c  ", "yyy "}}), RowsOf(table));
}

TEST(cpStringTableTest, PackPrefixesTheWidthToTheArrayForm) {
  cpStringTable table;
  Fill(table, 2, {"a", "b"});
  cpBuffer packed;
  ASSERT_TRUE(table.Pack(packed));
  // The outer total is 4 + 4 + 20 = 28, or 0x1c, where 20 is the array form with its own total of
  // 0x14. Passing the text through FromHexText and Hex removes blanks and letter case from the
  // comparison.
  EXPECT_EQ(Hex(FromHexText("0000001C 00000002 00000014 00000002 00000002 6100 00000002 6200")), Hex(packed));

  cpStringTable back;
  // Unpacking through the base must still use the table's form; the array's reader would take the
  // width 2 for a count of strings.
  cpStringArray& asArray = back;
  ASSERT_TRUE(asArray.Unpack(packed));
  EXPECT_EQ(2u, back.Width());
  EXPECT_EQ((Rows{{"a", "b"}}), RowsOf(back));
}

TEST(cpStringTableTest, UnpackRefusesBadHeaders) {
  // A width of 5 means the call left it alone. When the header is sound but the inner form is
  // absent, the call fails and yet the width has already become 3.
  struct Case {
    const char* hex;
    bool ok;
    uint32_t width;
  } cases[] = {
      {"00000010 00000000 00000008 00000000", false, 5},  // width 0
      {"00000011 00000002 00000008 00000000", false, 5},  // total past the end
      {"00000010 00000003", false, 5},                    // total past the end
      {"00000008 00000003", false, 3},                    // no inner form
      {"00000010 00000003 00000008 00000000", true, 3},
      {"000000", false, 5},
  };
  for (const Case& c : cases) {
    cpStringTable table;
    table.SetWidth(5);
    EXPECT_EQ(c.ok, table.Unpack(FromHexText(c.hex))) << c.hex;
    EXPECT_EQ(c.width, table.Width()) << c.hex;
  }
}

}  // namespace

namespace {

void Upper(char* text) {
  for (; *text; ++text) *text = static_cast<char>(toupper(*text));
}

// The slot owns its text, so the old one is freed and a heap copy stored. Taking the slot's
// address lets the length change, which Upper cannot do.
void Replace(char** slot) {
  free(*slot);
  *slot = strdup("new");
}

TEST(cpStringTableTest, IterateColumnVisitsCompleteRowsOnly) {
  cpStringTable table;
  Fill(table, 2, {"a", "b", "c", "d", "e"});
  table.IterateColumn(0, Upper);
  table.IterateColumn(1, Replace);
  // The fifth cell is in column 0 but in a partial row, so it stays lower case.
  EXPECT_EQ((Rows{{"A", "new"}, {"C", "new"}}), RowsOf(table));
  EXPECT_STREQ("e", table.Get(0, 2));
}

TEST(cpStringTableTest, PrintWritesCellsBackToBack) {
  cpStringTable table;
  Fill(table, 2, {"a ", "b", "c ", "d", "partial"});
  testing::internal::CaptureStdout();
  table.Print();
  // Nothing separates the cells, the blanks are part of the texts, and the partial row is not
  // printed.
  EXPECT_EQ("a b\nc d\n", testing::internal::GetCapturedStdout());
}

}  // namespace
