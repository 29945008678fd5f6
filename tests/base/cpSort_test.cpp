/*
 * Tests cpqsort, which takes a comparison function and a context pointer, and cpSort, whose
 * subclass supplies the comparison as a virtual method. Sorted results are compared with std::sort
 * or with known orders, and a call counter passed as the context bounds the work done. The
 * contiguous row layout of cpDynArray2 and the revision text are checked as well.
 */
#include "base/cpSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Counter {
  int calls = 0;
};

int CompareInts(void* context, const void* a, const void* b) {
  ++static_cast<Counter*>(context)->calls;
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  // Comparing instead of subtracting avoids overflow for ints far apart.
  return x < y ? -1 : x > y;
}

class ByteSorter : public cpSort {
 public:
  int Compare(const void* a, const void* b) override {
    return memcmp(a, b, 3);
  }
};

TEST(cpqsortTest, SortsEveryShapeOfInput) {
  // A fixed seed, so a failure repeats with the same values.
  std::mt19937 random(42);
  for (unsigned int n : {0u, 1u, 2u, 6u, 7u, 8u, 40u, 41u, 1000u}) {
    // Spread 1 makes all values equal, 3 gives many duplicates, and 1000000 leaves them mostly
    // distinct.
    for (int spread : {1, 3, 1000000}) {
      std::vector<int> values(n);
      for (int& v : values) v = static_cast<int>(random() % spread);
      std::vector<int> expected = values;
      std::sort(expected.begin(), expected.end());
      Counter counter;
      cpqsort(values.data(), n, sizeof(int), &counter, CompareInts);
      EXPECT_EQ(expected, values) << "n=" << n << " spread=" << spread;
    }
  }
}

TEST(cpqsortTest, TinyInputsCallNoComparison) {
  int values[1] = {5};
  Counter counter;
  cpqsort(values, 0, sizeof(int), &counter, CompareInts);
  cpqsort(values, 1, sizeof(int), &counter, CompareInts);
  EXPECT_EQ(0, counter.calls);
}

TEST(cpqsortTest, EqualElementsFinishInOnePass) {
  std::vector<int> values(100, 7);
  Counter counter;
  cpqsort(values.data(), 100, sizeof(int), &counter, CompareInts);
  // Median-of-nine pivot choice (12 comparisons) plus one comparison per element.
  EXPECT_LE(counter.calls, 12 + 99);
  EXPECT_EQ(std::vector<int>(100, 7), values);
}

TEST(cpqsortTest, KeepsMultiWordAndOddSizedElementsTogether) {
  // The key has to stay first, because CompareInts reads the int at the element's own address.
  struct Row {
    int key;
    int a;
    int b;
  };
  std::vector<Row> rows;
  // 37 and 50 share no factor, so each key from 0 to 49 occurs once (0, 37, 24, ...). The pair i
  // and -i exposes a row that was moved only in part.
  for (int i = 0; i < 50; ++i) rows.push_back({(i * 37) % 50, i, -i});
  Counter unused;
  cpqsort(rows.data(), 50, sizeof(Row), &unused, CompareInts);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(i, rows[i].key);
    EXPECT_EQ(-rows[i].a, rows[i].b);
  }

  // Three-byte elements are exchanged byte by byte.
  std::string bytes = "zzzaaammmbbb";
  ByteSorter sorter;
  sorter.Sort(&bytes[0], 4, 3);
  EXPECT_EQ("aaabbbmmmzzz", bytes);
}

TEST(cpDynArray2Test, RowsAreContiguousAndOneMultiplicationApart) {
  cpDynArray2<double> matrix(3, 4);
  // Rows hold 4 values, so row 2 starts 2 * 4 = 8 after row 0; index 11 from row 0 is therefore
  // [2][3].
  EXPECT_EQ(matrix[0] + 8, matrix[2]);
  for (unsigned int r = 0; r < 3; ++r)
    for (unsigned int c = 0; c < 4; ++c) matrix[r][c] = r * 10 + c;
  EXPECT_EQ(23.0, matrix[2][3]);
  EXPECT_EQ(23.0, matrix[0][11]);
}

TEST(cpSortTest, RevisionIsFixed) { EXPECT_STREQ("9168", cpGetSvnRevision()); }

}  // namespace
