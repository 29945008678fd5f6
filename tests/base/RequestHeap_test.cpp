#include "base/RequestHeap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/base/ChildProcess.h"

namespace {

long MinorFaults() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The page faults of writing a long text, in a child whose heap is as the
// test program left it, prepared for a request or not.
long FaultsOfWritingALongText(bool prepared) {
  ChildResult result = RunInChild([prepared] {
    if (prepared && !PrepareRequestHeap()) return std::string("unprepared");
    const size_t size = kRequestHeapFaultedIn * 3 / 4;
    long before = MinorFaults();
    char* text = static_cast<char*>(malloc(size));
    if (text == nullptr) return std::string("no memory");
    memset(text, 'x', size);
    long faults = MinorFaults() - before;
    free(text);
    return std::to_string(faults);
  });
  if (result.status != 0) ADD_FAILURE() << result.errors;
  if (result.report == "unprepared") return -1;
  return atol(result.report.c_str());
}

TEST(RequestHeapTest, ALongTextFitsInThePagesFaultedInBeforehand) {
  long unprepared = FaultsOfWritingALongText(false);
  long prepared = FaultsOfWritingALongText(true);
  if (prepared < 0) GTEST_SKIP() << "this kernel cannot fault pages in beforehand (Linux 5.14 and later can)";
  // 192 KB are 48 pages; two may hold data the heap had already.
  EXPECT_GE(unprepared, 40);
  EXPECT_LE(prepared, 2);
}

// Freed blocks stay with the process: a text of the same size afterwards
// costs no fault either.
TEST(RequestHeapTest, FreedMemoryIsKept) {
  ChildResult result = RunInChild([] {
    if (!PrepareRequestHeap()) return std::string("unprepared");
    const size_t size = kRequestHeapLargestBlock / 2;
    char* text = static_cast<char*>(malloc(size));
    memset(text, 'x', size);
    free(text);
    long before = MinorFaults();
    text = static_cast<char*>(malloc(size));
    memset(text, 'y', size);
    long faults = MinorFaults() - before;
    free(text);
    return std::to_string(faults);
  });
  ASSERT_EQ(0, result.status) << result.errors;
  if (result.report == "unprepared") GTEST_SKIP() << "this kernel cannot fault pages in beforehand";
  EXPECT_LE(atol(result.report.c_str()), 2);
}

}  // namespace
