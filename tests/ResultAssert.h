#ifndef VANTREL_TESTS_RESULTASSERT_H
#define VANTREL_TESTS_RESULTASSERT_H

#include <gtest/gtest.h>

#include "base/Result.h"

// ASSERT_TRUE(Succeeded(call)) shows the failure's message when it fails.
inline ::testing::AssertionResult Succeeded(const Result& result) {
  if (result.IsOk()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.Message();
}

#endif
