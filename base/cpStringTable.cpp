/*
 * Treats one flat list of strings as a table, row after row with mWidth cells in each, and reads,
 * edits, sorts and converts it. Deletions null the slots of a row or column and let DropNulls
 * close the gaps, while AddCols takes all strings out and pushes them back with new cells between.
 * Sorting moves whole rows as blocks of mWidth pointers. CSV and delimited text pass through small
 * row arrays before being copied in. The width has to stay at least 1, since the row count is
 * found by dividing by it.
 */
#include "base/cpStringTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <strings.h>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "base/cpSort.h"
#include "base/cpsStrings.h"

namespace {

// Orders rows (each given by its first cell slot) by key columns in priority order.
class TableSorter : public cpSort, public cpNumberArray {
 public:
  void SetCaseSensitive(bool caseSensitive) { mCaseSensitive = caseSensitive; }

  // A key picks its cell without a range check, so each must be below the table's width. The first
  // key that differs decides; rows equal in all keys give 0, which SortRows takes as duplicates.
  int Compare(const void* a, const void* b) override {
    const char* const* rowA = static_cast<const char* const*>(a);
    const char* const* rowB = static_cast<const char* const*>(b);
    for (uint32_t k = 0; k < size(); ++k) {
      int column = Get(k);
      int c = mCaseSensitive ? strcmp(rowA[column], rowB[column]) : strcasecmp(rowA[column], rowB[column]);
      if (c) return c;
    }
    return 0;
  }

 private:
  bool mCaseSensitive = false;
};

bool NeedsQuotes(const char* cell) { return cell[strcspn(cell, "\",\r\n")] != '\0'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A field whose first and last characters are quotes loses them, and its
// doubled quotes become single ones; any other field stays as scanned.
std::string Unquote(const char* start, const char* end) {
  std::string field(start, end);
  if (field.empty() || field.front() != '"' || field.back() != '"') return field;
  // A lone quote counts as both ends and gives an empty field; "say ""hi""" gives say "hi".
  field = field.size() < 2 ? std::string() : field.substr(1, field.size() - 2);
  cpsReplace(field, "\"\"", "\"");
  return field;
}

// Reads one CSV row from p and moves p past its line end.
void ReadCSVRow(const char*& p, cpStringArray& row) {
  for (;;) {
    const char* start = p;
    // A doubled quote flips the state twice, so a quoted field stays open across it; commas and
    // line ends inside the quotes are taken as text.
    for (bool quoted = false; *p && (quoted || (*p != ',' && !IsLineEnd(*p))); ++p)
      if (*p == '"') quoted = !quoted;
    row.PushCopy(Unquote(start, p));
    if (*p == ',') ++p;
    if (*p && !IsLineEnd(*p)) continue;
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    return;
  }
}

}  // namespace

cpStringTable::cpStringTable(const cpStringTable& other) : cpStringArray(other), mWidth(other.mWidth) {}

cpStringTable& cpStringTable::operator=(const cpStringTable& other) {
  Copy(other);
  return *this;
}

bool cpStringTable::Copy(const cpStringTable& other) {
  mWidth = other.mWidth;
  return cpStringArray::Copy(other);
}

bool cpStringTable::GetRow(cpStringArray& out, uint32_t row) const {
  out.clear();
  if (row >= Height()) return false;
  for (uint32_t column = 0; column < mWidth; ++column) {
    if (out.PushCopy(Get(column, row))) continue;
    out.clear();
    return false;
  }
  return true;
}

bool cpStringTable::GetColumn(cpStringArray& out, uint32_t column) const {
  out.clear();
  if (column >= mWidth) return false;
  for (uint32_t row = 0; row < Height(); ++row) {
    if (out.PushCopy(Get(column, row))) continue;
    out.clear();
    return false;
  }
  return true;
}

bool cpStringTable::GetColumn(cpNumberArray& out, uint32_t column) const {
  cpStringArray cells;
  if (GetColumn(cells, column) && out.Add(cells)) return true;
  out.clear();
  return false;
}

void cpStringTable::IterateColumn(uint32_t column, void (*func)(char*)) {
  for (uint32_t row = 0; row < Height(); ++row) func(Get(column, row));
}

void cpStringTable::IterateColumn(uint32_t column, void (*func)(char**)) {
  // func gets the slot itself and may exchange the string; what it leaves there must be malloc'd,
  // as the array owns it.
  for (uint32_t row = 0; row < Height(); ++row) func(reinterpret_cast<char**>(&Slots()[Index(column, row)]));
}

void cpStringTable::DeleteRow(uint32_t row) {
  if (row >= Height()) return;
  // Nulling first keeps the indices of the row's other cells valid; DropNulls then closes the
  // whole gap at once.
  for (uint32_t column = 0; column < mWidth; ++column) Nullify(Index(column, row));
  DropNulls();
}

void cpStringTable::DeleteCol(uint32_t column) {
  if (column >= mWidth) return;
  for (uint32_t row = 0, height = Height(); row < height; ++row) Nullify(row * mWidth + column);
  DropNulls();
  // Deleting the only column empties the table but leaves the width at 1.
  if (mWidth > 1) --mWidth;
}

bool cpStringTable::AddCol(uint32_t position) { return AddCols(position, 1); }

bool cpStringTable::AddCols(uint32_t position, uint32_t count) {
  if (position > mWidth || count == 0) return count == 0;
  // Rows are rounded up so that a short last row counts: 7 cells at width 3 make 3 rows, and 2 new
  // columns need 6 cells.
  uint64_t added = static_cast<uint64_t>((size() + mWidth - 1) / mWidth) * count;
  uint32_t before = size();
  if (before + added > 0x3FFFFFFF) return false;
  // Make every new cell and every slot first, so the rebuild cannot fail halfway.
  std::vector<char*> fresh;
  // Growing and trimming back leaves the slot block large enough for the pushes below, with the
  // old cells untouched.
  bool ready = Fill(before + static_cast<uint32_t>(added));
  Trim(before);
  for (uint64_t i = 0; ready && i < added; ++i) {
    fresh.push_back(strdup(""));
    ready = fresh.back() != nullptr;
  }
  if (!ready) {
    for (char* cell : fresh) free(cell);
    return false;
  }
  std::vector<char*> cells(before);
  for (uint32_t i = before; i-- > 0;) cells[i] = Pop();
  size_t next = 0;
  size_t used = 0;
  while (next < cells.size()) {
    uint32_t moved = 0;
    for (; moved < position && next < cells.size(); ++moved) Push(cells[next++]);
    // A short last row that ends before position gets no new cells; those left over are freed
    // after the loop.
    if (moved < position) break;
    for (uint32_t c = 0; c < count; ++c) Push(fresh[used++]);
    for (uint32_t c = position; c < mWidth && next < cells.size(); ++c) Push(cells[next++]);
  }
  for (; used < fresh.size(); ++used) free(fresh[used]);
  mWidth += count;
  return true;
}

bool cpStringTable::ChangeWidth(uint32_t width) {
  // DeleteCol does not go below width 1, so with 0 the loop below would not end.
  if (width == 0) width = 1;
  while (mWidth > width) DeleteCol(mWidth - 1);
  // Widening at the end in one pass gives what adding the columns one by one would.
  return AddCols(mWidth, width - mWidth);
}

// cmp gets the address of each row's first slot, not a string, and a whole row moves as one
// element.
void cpStringTable::qsort(CompareFunc cmp) {
  if (Height() > 1) ::qsort(Slots(), Height(), mWidth * sizeof(char*), cmp);
}

void cpStringTable::SortRows(const cpNumberArray& keys, bool caseSensitive, bool removeDuplicates) {
  TableSorter sorter;
  sorter.Push(keys);
  sorter.SetCaseSensitive(caseSensitive);
  sorter.cpSort::Sort(Slots(), Height(), mWidth * sizeof(char*));
  if (!removeDuplicates) return;
  void** slots = Slots();
  // Of a run of rows with equal keys the last survives: a row is compared with the next and nulled
  // itself, so the next comparison still finds its cells. Columns that are not keys play no part.
  for (uint32_t row = 0; row + 1 < Height(); ++row) {
    if (sorter.Compare(slots + row * mWidth, slots + (row + 1) * mWidth) != 0) continue;
    for (uint32_t column = 0; column < mWidth; ++column) Nullify(row * mWidth + column);
  }
  DropNulls();
}

void cpStringTable::Sort(const cpNumberArray& keys, bool caseSensitive, bool removeDuplicates) {
  SortRows(keys, caseSensitive, removeDuplicates);
}

// Ignores case; a negative key2 means that key1 alone decides.
void cpStringTable::SortCase(int key1, int key2) {
  cpNumberArray keys;
  keys.Push(key1);
  if (key2 >= 0) keys.Push(key2);
  SortRows(keys, false, false);
}

bool cpStringTable::ForEachCSVRow(const char* text, bool skipEmptyLines,
                                  const std::function<bool(cpStringArray& row)>& take) {
  for (const char* p = text; *p;) {
    cpStringArray row;
    ReadCSVRow(p, row);
    if (skipEmptyLines && row.size() == 1 && !*row.Get(0)) continue;
    if (!take(row)) return false;
  }
  return true;
}

// The width is found first, so that each row is padded once rather than the
// whole table widened at every longer row.
bool cpStringTable::FromCSV(const char* text, bool skipEmptyLines) {
  clear();
  mWidth = 1;
  ForEachCSVRow(text, skipEmptyLines, [this](cpStringArray& row) {
    mWidth = row.size() > mWidth ? row.size() : mWidth;
    return true;
  });
  ForEachCSVRow(text, skipEmptyLines, [this](cpStringArray& row) {
    row.Fill(mWidth);
    return PushCopy(row);
  });
  return true;
}

void cpStringTable::ToCSV(std::string& out) const {
  out.clear();
  for (uint32_t row = 0; row < Height(); ++row) {
    for (uint32_t column = 0; column < mWidth; ++column) {
      if (column) out += ',';
      // Most cells go on as they are, without a copy.
      const char* plain = Get(column, row);
      if (!NeedsQuotes(plain)) {
        out += plain;
        continue;
      }
      std::string cell = plain;
      cpsReplace(cell, "\"", "\"\"");
      out += '"' + cell + '"';
    }
    out += '\n';
  }
}

bool cpStringTable::AddDelimited(const char* text, const char* delimiter) {
  uint32_t before = size();
  cpStringArray lines;
  bool ok = lines.AddSplitLines(text);
  for (uint32_t i = 0; ok && i < lines.size(); ++i) {
    cpStringArray pieces;
    ok = pieces.AddSplit(lines.Get(i), delimiter);
    if (!ok || (pieces.size() == 1 && !*pieces.Get(0))) continue;
    // Each line adds exactly mWidth cells, which keeps the rows after it aligned; at width 2,
    // a:b:c split at ":" gives a and b.
    for (uint32_t column = 0; ok && column < mWidth; ++column) ok = PushCopy(pieces.SafeGet(column)) != nullptr;
  }
  // Drops the rows added so far, part of a row included, so a failure leaves the earlier cells
  // alone.
  if (!ok) Trim(before);
  return ok;
}

// Pads each cell to the column's longest, counted in bytes, plus one space, which is what
// separates the columns in Print: "ab" and "abcd" both become 5 long. A second call adds another
// space.
bool cpStringTable::Align() {
  for (uint32_t column = 0; column < mWidth; ++column) {
    size_t longest = 0;
    for (uint32_t row = 0; row < Height(); ++row) longest = std::max(longest, strlen(Get(column, row)));
    for (uint32_t row = 0; row < Height(); ++row) {
      std::string padded = Get(column, row);
      padded.resize(longest + 1, ' ');
      if (!assign(column, row, padded.c_str())) return false;
    }
  }
  return true;
}

void cpStringTable::Print() const {
  for (uint32_t row = 0; row < Height(); ++row) {
    for (uint32_t column = 0; column < mWidth; ++column) std::cout << Get(column, row);
    std::cout << std::endl;
  }
}

// The total counts this 8-byte header too: two one-letter cells pack to 20 bytes, so it is 28. The
// length check keeps the sum within 32 bits.
bool cpStringTable::Pack(cpBuffer& out) const {
  cpBuffer inner;
  if (!cpStringArray::Pack(inner)) return false;
  if (static_cast<uint64_t>(inner.length()) + 8 >= UINT32_MAX || !out.SetSize(8)) return false;
  cpBuffer::Write32(out.data(), inner.length() + 8);
  cpBuffer::Write32(out.data() + 4, mWidth);
  return out.append(inner);
}

bool cpStringTable::Unpack(const cpBuffer& in) { return Unpack(in.data(), in.length()); }

bool cpStringTable::Unpack(const unsigned char* data, uint32_t length) {
  if (length < 8) return false;
  uint32_t total = cpBuffer::Read32(data);
  uint32_t width = cpBuffer::Read32(data + 4);
  // Refuses input shorter than it claims to be, and a width of 0, by which the row count would be
  // divided.
  if (total > length || width == 0) return false;
  mWidth = width;
  return cpStringArray::Unpack(data + 8, length - 8);
}
