/*
 * Keeps numeric tables in one resizable buffer and adds chart texts on top of them. SetSize must
 * succeed before cells are used, and a pointer from GetData goes stale when the table grows or is
 * reset. The chart type keeps its series names in step with the columns when one is deleted.
 */
#ifndef VANTREL_GRAPHICS_DRAW_CPDATATABLE_H
#define VANTREL_GRAPHICS_DRAW_CPDATATABLE_H

#include <cstdint>
#include <cstring>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"

// A row-major numeric table; cell (r, c) is GetData()[r * columns + c].
// Shrinking keeps the storage and its values; growing obtains fresh storage.
template <class T>
class cpDataTable {
 public:
  cpDataTable() {}
  // A copied mCells would still point into the other table's storage.
  cpDataTable(const cpDataTable&) = delete;
  cpDataTable& operator=(const cpDataTable&) = delete;
  virtual ~cpDataTable() { Reset(); }

  bool SetSize(unsigned rows, unsigned columns) {
    uint64_t cells = uint64_t(rows) * columns;
    // The comparison is with the present size, not the largest one ever held. Values stay in flat
    // order, so going from 4 x 3 to 2 x 6 moves them to other cells.
    if (mCells && cells <= uint64_t(mRows) * mCols) {
      mRows = rows;
      mCols = columns;
      return true;
    }
    uint64_t bytes = cells * sizeof(T);
    if (bytes > 0xFFFFFFFEull || !mStorage.SetSize(static_cast<uint32_t>(bytes))) {
      Reset();
      return false;
    }
    mRows = rows;
    mCols = columns;
    mCells = reinterpret_cast<T*>(mStorage.data());
    return true;
  }
  T* GetData() { return mCells; }
  const T* GetData() const { return mCells; }
  unsigned GetRows() const { return mRows; }
  unsigned GetCols() const { return mCols; }
  void Reset() {
    mStorage.reset();
    mCells = nullptr;
    mRows = mCols = 0;
  }
  void DeleteColumn(unsigned column) {
    if (column >= mCols) return;
    if (mCells) {
      size_t kept = 0, total = size_t(mRows) * mCols;
      // Packs the cells in place; kept never overtakes i, so no cell is overwritten before it is
      // read. Deleting column 1 of a 2 x 3 table keeps cells 0, 2, 3 and 5. mCols must hold the
      // old width until the loop ends.
      for (size_t i = 0; i < total; ++i) {
        if (i % mCols != column) mCells[kept++] = mCells[i];
      }
    }
    --mCols;
  }

 private:
  T* mCells = nullptr;
  uint32_t mRows = 0;
  uint32_t mCols = 0;
  cpBuffer mStorage;
};

// Chart data: a table of doubles with row labels, series names and a title.
// A polygon is one of two columns (x, y), one row per vertex.
class cpGraphData : public cpDataTable<double> {
 public:
  cpGraphData() {}
  ~cpGraphData() override { Reset(); }
  // Hides the base method, which is not virtual: a SetSize that fails empties the cells but leaves
  // the title and names.
  void Reset() {
    cpDataTable<double>::Reset();
    mTitle.clear();
    mYStrings.clear();
    mXStrings.clear();
  }
  void SetTitle(const std::string& title) { mTitle = title; }
  const std::string& GetTitle() const { return mTitle; }
  const cpStringArray& GetXStrings() const { return mXStrings; }
  const cpStringArray& GetYStrings() const { return mYStrings; }
  void SetXStrings(const cpStringArray& strings) { mXStrings = strings; }
  void SetYStrings(const cpStringArray& strings) { mYStrings = strings; }
  const char* GetSeriesName(int i) const {
    return (i >= 0 && unsigned(i) < mYStrings.size()) ? mYStrings.Get(unsigned(i)) : nullptr;
  }
  void DeleteColumn(int i) {
    if (i < 0) return;
    cpDataTable<double>::DeleteColumn(unsigned(i));
    // There may be fewer names than columns. The X strings label rows and stay.
    if (mYStrings.size() > unsigned(i)) mYStrings.DeleteIndex(unsigned(i));
  }

 private:
  cpStringArray mXStrings;
  cpStringArray mYStrings;
  std::string mTitle;
};

#endif
