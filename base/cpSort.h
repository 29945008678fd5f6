#ifndef VANTREL_BASE_CPSORT_H
#define VANTREL_BASE_CPSORT_H

#include <cstdint>

#include "base/cpBuffer.h"

// Bentley-McIlroy quicksort over n elements of size bytes; the comparison gets
// the caller's context first.
void cpqsort(void* base, unsigned int n, unsigned int size, void* context,
             int (*cmp)(void* context, const void* a, const void* b));

// A sorter whose subclasses supply the comparison.
class cpSort {
 public:
  virtual ~cpSort() {}
  virtual int Compare(const void* a, const void* b) = 0;
  virtual void Sort(void* base, unsigned int n, unsigned int size);
};

// A rows-by-columns matrix in one allocation; operator[](row) points at the
// row's first element. Elements start uninitialised.
template <typename T>
class cpDynArray2 {
 public:
  cpDynArray2(unsigned int rows, unsigned int columns) : mRows(rows), mColumns(columns) {
    uint64_t bytes = static_cast<uint64_t>(rows) * columns * sizeof(T);
    if (bytes < UINT32_MAX) mStorage.SetSize(static_cast<uint32_t>(bytes));
    mData = reinterpret_cast<T*>(mStorage.data());
  }
  virtual ~cpDynArray2() {}
  cpDynArray2(const cpDynArray2&) = delete;
  cpDynArray2& operator=(const cpDynArray2&) = delete;

  T* operator[](unsigned int row) { return mData + static_cast<uint64_t>(row) * mColumns; }
  unsigned int rows() const { return mRows; }
  unsigned int columns() const { return mColumns; }

 private:
  uint32_t mRows;
  uint32_t mColumns;
  cpBuffer mStorage;
  T* mData;
};

// The source revision the program was built from, shown in version texts.
const char* cpGetSvnRevision();

#endif
