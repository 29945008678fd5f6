/*
 * Checks a growable array of untyped pointers: its capacity, the release of owned elements, index
 * checks, sorted insertion and copying. The elements are small integers cast to pointers and never
 * dereferenced, so contents can be compared as numbers. Arrays given the recording release
 * function append to one shared vector, which a test has to clear before it relies on the record.
 */
#include "base/cpPtrArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Records which elements were released, in order.
std::vector<intptr_t> gReleased;

void Record(void* p) { gReleased.push_back(reinterpret_cast<intptr_t>(p)); }

void* P(intptr_t n) { return reinterpret_cast<void*>(n); }

intptr_t N(const void* p) { return reinterpret_cast<intptr_t>(p); }

// As with the C library's qsort, the arguments are addresses of slots, hence the extra
// dereference. Comparing instead of subtracting avoids a difference that does not fit in an int.
int CompareNumbers(const void* a, const void* b) {
  intptr_t x = N(*static_cast<void* const*>(a));
  intptr_t y = N(*static_cast<void* const*>(b));
  return x < y ? -1 : x > y;
}

std::vector<intptr_t> Contents(const cpPtrArray& array) {
  std::vector<intptr_t> out;
  for (uint32_t i = 0; i < array.size(); ++i) out.push_back(N(array.Get(i)));
  return out;
}

TEST(cpPtrArrayTest, GrowsToTwiceCountPlusOne) {
  cpPtrArray array;
  std::vector<uint32_t> capacities;
  for (intptr_t i = 1; i <= 7; ++i) {
    ASSERT_TRUE(array.Push(P(i)));
    capacities.push_back(array.capacity());
  }
  // Growth happens only when the block is full, to twice the sum of count and one: 0 elements give
  // 2, 2 give 6, and 6 give 14.
  EXPECT_EQ((std::vector<uint32_t>{2, 2, 6, 6, 6, 6, 14}), capacities);
  array.clear();
  EXPECT_EQ(0u, array.capacity());
  EXPECT_EQ(nullptr, array.Slots());
  ASSERT_TRUE(array.Push(P(1)));
  EXPECT_EQ(2u, array.capacity());
}

// Reserving makes room in one block and keeps what the array holds; a
// smaller reservation changes nothing, and an impossible one is refused.
TEST(cpPtrArrayTest, ReserveKeepsElementsAndNeverShrinks) {
  cpPtrArray array;
  ASSERT_TRUE(array.Push(P(1)));
  ASSERT_TRUE(array.Reserve(5));
  EXPECT_EQ(5u, array.capacity());
  void** block = array.Slots();
  for (intptr_t i = 2; i <= 5; ++i) ASSERT_TRUE(array.Push(P(i)));
  // An unchanged address shows that the four pushes went into the reserved block without moving
  // it.
  EXPECT_EQ(block, array.Slots());
  EXPECT_EQ((std::vector<intptr_t>{1, 2, 3, 4, 5}), Contents(array));
  EXPECT_TRUE(array.Reserve(3));
  EXPECT_EQ(5u, array.capacity());
  EXPECT_FALSE(array.Reserve(UINT32_MAX));
  EXPECT_EQ((std::vector<intptr_t>{1, 2, 3, 4, 5}), Contents(array));
}

// Slots filled in place become the elements only within the room reserved.
TEST(cpPtrArrayTest, TakesFilledSlotsOnlyWithinTheReservation) {
  cpPtrArray array;
  ASSERT_TRUE(array.Reserve(3));
  // Writing through Slots does not change the count, which stays 0 until TakeFilled succeeds.
  for (intptr_t i = 0; i < 3; ++i) array.Slots()[i] = P(i + 1);
  EXPECT_FALSE(array.TakeFilled(4));
  EXPECT_TRUE(array.empty());
  ASSERT_TRUE(array.TakeFilled(3));
  EXPECT_EQ((std::vector<intptr_t>{1, 2, 3}), Contents(array));
}

TEST(cpPtrArrayTest, ReleasesOwnedElementsExactlyOnce) {
  gReleased.clear();
  {
    cpPtrArray array(Record);
    for (intptr_t i = 1; i <= 5; ++i) array.Push(P(i));
    // Elements are released from the end, 5 before 4, and the block keeps its capacity of 6.
    array.Trim(3);
    EXPECT_EQ((std::vector<intptr_t>{5, 4}), gReleased);
    EXPECT_EQ(6u, array.capacity());

    EXPECT_EQ(2, N(array.PopIndex(1)));  // handed over, not released
    EXPECT_EQ(3, N(array.Pop()));
    array.Push(nullptr);
    // Releases the 1 but keeps its slot as a null, so together with the pushed null the size is
    // still 2.
    array.Nullify(0);
    EXPECT_EQ(2u, array.size());
    EXPECT_EQ(2u, array.DropNulls());
    EXPECT_TRUE(array.empty());
    array.Push(P(9));
  }
  // The 9 was released by the destructor. The popped 2 and 3 are absent because they went to the
  // caller, and the nulls were never passed to the release function.
  EXPECT_EQ((std::vector<intptr_t>{5, 4, 1, 9}), gReleased);
}

TEST(cpPtrArrayTest, InsertChecksIndexAndOutOfRangeReadsAreNull) {
  cpPtrArray array;
  EXPECT_EQ(nullptr, array.front());
  EXPECT_EQ(nullptr, array.back());
  // An index may be at most the current size, where insertion appends; 1 is already too far for an
  // empty array.
  EXPECT_FALSE(array.insert(1, P(1)));
  EXPECT_TRUE(array.insert(0, P(2)));
  EXPECT_TRUE(array.insert(0, P(1)));
  EXPECT_TRUE(array.insert(2, P(3)));
  EXPECT_EQ((std::vector<intptr_t>{1, 2, 3}), Contents(array));
  EXPECT_EQ(nullptr, array.Get(3));
  EXPECT_EQ(nullptr, array.PopIndex(3));
  array.Reverse();
  EXPECT_EQ((std::vector<intptr_t>{3, 2, 1}), Contents(array));
}

TEST(cpPtrArrayTest, SortedInsertLandsAfterTheProbedEqualElement) {
  cpPtrArray array;
  for (int i = 0; i < 4; ++i) array.Push(P(3));
  ASSERT_TRUE(array.insert(P(3), CompareNumbers));
  uint32_t first = 99, last = 99;
  ASSERT_TRUE(array.find(P(3), first, last, CompareNumbers));
  EXPECT_EQ(0u, first);
  // The range includes both ends, so five equal elements span 0 to 4.
  EXPECT_EQ(4u, last);

  cpPtrArray sorted;
  for (intptr_t n : {5, 1, 4, 2, 3}) sorted.insert(P(n), CompareNumbers);
  EXPECT_EQ((std::vector<intptr_t>{1, 2, 3, 4, 5}), Contents(sorted));
  EXPECT_FALSE(sorted.find(P(7), first, last, CompareNumbers));

  cpPtrArray none;
  EXPECT_FALSE(none.find(P(1), first, last, CompareNumbers));
}

TEST(cpPtrArrayTest, DeleteRemovesEveryOccurrence) {
  gReleased.clear();
  cpPtrArray array(Record);
  for (intptr_t n : {1, 2, 1, 3}) array.Push(P(n));
  // Each matching slot is released separately, so the two 1s leave two records.
  array.Delete(P(1));
  EXPECT_EQ((std::vector<intptr_t>{2, 3}), Contents(array));
  EXPECT_EQ((std::vector<intptr_t>{1, 1}), gReleased);
  array.qsort(CompareNumbers);
  array.Init(nullptr);
}

void* Double(void* p) { return P(N(p) * 2); }

TEST(cpPtrArrayTest, PushCopyAppendsCopiesOrPointers) {
  cpPtrArray source;
  for (intptr_t n : {1, 2, 3}) source.Push(P(n));
  cpPtrArray target;
  target.Push(P(7));
  ASSERT_TRUE(target.PushCopy(source, Double));
  EXPECT_EQ((std::vector<intptr_t>{7, 2, 4, 6}), Contents(target));
  // A null copy function carries over the pointers themselves. Unlike PushCopy, copy drops the
  // former contents first.
  ASSERT_TRUE(target.copy(source, nullptr));
  EXPECT_EQ((std::vector<intptr_t>{1, 2, 3}), Contents(target));
  // Source and target are the same array, so the append has to stop at the old count of 3 and cope
  // with the block moving as it grows.
  ASSERT_TRUE(target.PushCopy(target, nullptr));
  EXPECT_EQ((std::vector<intptr_t>{1, 2, 3, 1, 2, 3}), Contents(target));
  cpPtrArray empty;
  EXPECT_TRUE(target.PushCopy(empty, Double));
}

}  // namespace
