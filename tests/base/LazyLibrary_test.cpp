#include "base/lazy/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LazyLibrary, OpensTheLibraryAtTheFirstCallOnly) {
  LazyLibrary zlib("libz.so.1");
  EXPECT_FALSE(zlib.Loaded());
  auto version = zlib.Get<const char* (*)()>("zlibVersion");
  EXPECT_TRUE(zlib.Loaded());
  ASSERT_NE(nullptr, version);
  EXPECT_EQ(0, strncmp(version(), "1.", 2));
  EXPECT_EQ(reinterpret_cast<void*>(version), zlib.Function("zlibVersion"));
}

TEST(LazyLibrary, AMissingLibraryOrFunctionEndsTheProcessSayingWhich) {
  EXPECT_EXIT(LazyLibrary("libvantrel-none.so.9").Function("f"), testing::ExitedWithCode(1),
              "cannot load libvantrel-none.so.9");
  EXPECT_EXIT(LazyLibrary("libz.so.1").Function("noSuchFunction"), testing::ExitedWithCode(1),
              "cannot load noSuchFunction");
}

}  // namespace
